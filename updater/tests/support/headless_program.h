#pragma once

#include <QElapsedTimer>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// The built program in headless mode as a separate process, with a private temporary directory,
// its report collected as it comes.
class HeadlessProgram {
public:
    static constexpr int run_ms = 90000;

    struct Start {
        QStringList args;                    // after --headless
        QMap<QString, QString> changed = {}; // environment variables set
        QStringList removed = {};            // environment variables taken away
        bool own_group = false;              // the program leads a group, as in a terminal
        QStringList wrapper = {};            // a command that runs it, e.g. "timeout 600"
        QString tmpdir = {};                 // TMPDIR; by default a private directory
    };

    HeadlessProgram(QString const& program, QProcessEnvironment environment, Start const& start);
    ~HeadlessProgram(); // kills whatever of it still runs
    HeadlessProgram(HeadlessProgram const&) = delete;
    HeadlessProgram& operator=(HeadlessProgram const&) = delete;

    QStringList lines();
    QString errors();
    QStringList lines_starting(QString const& start); // a regular expression's start
    // A run that has already ended counts: waitForFinished is false for it.
    bool finished(int within_ms = run_ms);
    int exit_code() const { return process.exitCode(); }
    bool ended_normally() const { return process.exitStatus() == QProcess::NormalExit; }
    QString problems();

    QTemporaryDir tmp;
    QProcess process;
    QElapsedTimer clock;

private:
    QString report;
    QString error_text;
};
