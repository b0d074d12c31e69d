#pragma once

#include "gui.h"

#include <QString>

namespace Settings {

// What the status line says, from the texts of the settings file: one place for the window and
// for headless mode, so that both say the same. Product and revision are the judged unit's; an
// empty revision is an unknown one. A product named after "a" or "an" is given with its article.
class StatusTexts {
public:
    explicit StatusTexts(GUI const& gui) : gui(gui) {}

    QString no_unit() const;
    QString connected(QString const& product) const;
    QString revision(QString const& product, QString const& revision) const;
    // A unit of another product: which one it is, and which one this tool is for.
    QString other_product(QString const& product, QString const& desired_product) const;
    QString blank_OTP() const;
    QString writing(QString const& product, QString const& revision) const;
    QString checking(QString const& product) const;
    // Why no unit can be used (an SM_A::Problem); empty for a value it does not know.
    QString unit_problem(int problem) const;
    QString write_failed(QString const& product, int exit_code) const;
    QString verification_failed(QString const& product) const;
    QString stopped_during_transfer() const;
    // What a second stop request is, told to who asked for the first: a key in the window, a
    // signal without one.
    enum class StopAdvice { by_keys, by_signal };
    QString finishing_transfer(StopAdvice advice) const;
    QString restarting(QString const& product) const;
    QString not_back(QString const& product, int seconds) const;
    QString check_not_made(QString const& product) const;

private:
    GUI const& gui;
};

// What the progress bar says in each phase of an upgrade.
namespace bar_text {
extern QString const writing;
extern QString const verifying;
extern QString const done;
extern QString const differs;
extern QString const restarting;
} // namespace bar_text

} // namespace Settings
