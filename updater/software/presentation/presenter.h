#pragma once

#include "screen.h"
#include "settings/status_texts.h"
#include "unit_outcomes.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

class SM_B;

namespace Presentation {

// Tells the flow once, for the window and for headless mode alike: it follows the flow's signals,
// keeps what the user is shown, and tells each step as one change carrying the fields it changed,
// in order. Every text the user is shown for the flow is chosen here. The units' outcomes are
// kept beside the screen, in outcomes().
class Presenter : public QObject {
    Q_OBJECT

public:
    Presenter(SM_B* flow, Settings::GUI const& gui, QObject* parent = nullptr);

    Screen const& screen() const { return shown; }
    UnitOutcomes* outcomes() const { return unit_outcomes; }

    // How long a unit restarting after a write may stay away before it is told as not back.
    void set_come_back_bound(int seconds);

    // The tool ends once the running write or read-back has finished; the advice says how to
    // end it at once.
    void show_finishing_transfer(
        Settings::StatusTexts::StopAdvice advice = Settings::StatusTexts::StopAdvice::by_keys);
    // It was ended during a write or read-back: the unit keeps a partial image.
    void show_stopped_during_transfer();

signals:
    void screen_changed(Presentation::ScreenChange const& change);

private:
    void add_flow_connections();
    void show_no_unit();
    void show_writing();
    void show_checking();
    void show_restarting();
    void show_not_back();
    void show_progress(int transfer, int percent);
    void show_verified();
    void show_differing();
    void show_unit_problem(int problem);
    void show_check_not_made();
    void show_status(QString const& text);
    void show_phase(Phase phase);
    void show_offer(bool offered);
    void set_status(QString const& text);
    void set_phase(Phase phase);
    void set_offer(bool offered);
    void mark_changed(Field field);
    void tell();
    QString revision_text() const;
    QString product() const;
    bool blank_OTP() const;
    static QString desired_product();

    SM_B* flow;
    Settings::StatusTexts const texts;
    UnitOutcomes* unit_outcomes = nullptr;
    Screen shown;
    QTimer come_back;          // while the unit restarts after a write
    QElapsedTimer phase_clock; // since the phase began
    int come_back_seconds = 60;
    QString restarting_product;
    QVector<Field> told;    // fields told at least once: the first value of each is a change
    QVector<Field> changed; // in the step under way
};

} // namespace Presentation
