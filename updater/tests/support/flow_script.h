#pragma once

#include <QString>
#include <QStringList>

class SM_A;
class SM_B;

// Drives the flow as the worker would, with the worker's signals emitted by the test on a
// worker that is not started. A script is a list of steps, each handled to its end before the
// next: "DevConn <type> <revision>" (revision "-": unknown; type 0: blank OTP), "click", or a
// worker signal's name with its number, if it has one ("FwDownloadFailed 74", "UnitProblem 1"),
// or "Progress <transfer> <percent>".
class FlowScript {
public:
    FlowScript(SM_A& worker, SM_B& flow) : worker(worker), flow(flow) {}

    void run(QStringList const& steps);
    void step(QString const& step);
    void connect_unit(int type, QString const& revision, QString const& serial = "3276386A3139");
    // Handles every posted event and what it posts in turn: no waiting on a clock.
    static void settle();

private:
    SM_A& worker;
    SM_B& flow;
};
