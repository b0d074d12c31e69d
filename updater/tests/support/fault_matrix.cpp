/*
 * Helpers for fault tests that drive the program against an emulated unit. They poll conditions on
 * the event loop, build the expected status strings from the carried settings' texts, and judge
 * snapshots of the window. They also find, hold or kill particular dfu-util runs by matching their
 * command lines. Status texts come from one GUI settings object, built on first use; the command
 * namespace gives the argument fragments that identify each kind of run.
 */
#include "fault_matrix.h"
#include "support/process_signal.h"

#include "files/resource_bundles.h"
#include "settings/settings.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <csignal>

namespace matrix {

namespace {

// Wait between polls while the event loop keeps running.
constexpr int poll_ms = 5;

QString settings_text(char const* id) {
    // The static local is built once, on first call; the bundles are registered before the
    // settings are read.
    static Settings::GUI const gui = [] {
        Files::register_resource_bundles();
        return Settings::make_GUI(Settings::carried_settings_path);
    }();
    return gui.text(id);
}

bool in_time(QElapsedTimer const& timer) {
    return timer.elapsed() < flow_ms;
}

} // namespace

// The condition is checked once more after the deadline, so a condition that became true during
// the last wait still counts. QTest::qWait processes events, so signals and process output keep
// flowing while it polls.
bool eventually(std::function<bool()> const& condition, int ms) {
    QElapsedTimer timer;
    timer.start();
    while (!condition() && timer.elapsed() < ms)
        QTest::qWait(poll_ms);
    return condition();
}

QByteArray older_image() {
    return image(43, "B4");
}

QByteArray blank_otp() {
    return QByteArray(512, '\xFF');
}

QString status_text(char const* id) {
    return settings_text(id);
}

QString no_unit_status() {
    return settings_text("status_noDev");
}

// The first placeholder is filled with "an R7" and the second with the revision.
QString revision_status(QString const& revision) {
    return settings_text("status_devRev").arg("an R7", revision);
}

QString unknown_revision_status() {
    return settings_text("status_devRevUnknown").arg("an R7");
}

bool shows_no_unit(WindowView const& view) {
    return view.state == "B1" && view.status == no_unit_status() && !view.offered &&
           !view.bar_visible;
}

bool offers_upgrade(WindowView const& view, QString const& status) {
    return view.offered && view.status == status && !view.bar_visible;
}

QString verification_failed_status() {
    return settings_text("status_verifyFailed").arg("R7");
}

bool tells_write_failed(WindowView const& view) {
    // The code slot is filled with a letters-only marker, which escaping leaves unchanged. The
    // escaped marker is then replaced with an integer pattern, so any exit code, negative ones
    // included, matches. The anchors require the whole status to match.
    QString const any_code = QStringLiteral("EXITCODE");
    QString pattern =
        QRegularExpression::escape(settings_text("status_writeFailed").arg("R7").arg(any_code));
    pattern.replace(any_code, QStringLiteral("-?\\d+"));
    return view.offered && QRegularExpression("^" + pattern + "$").match(view.status).hasMatch();
}

bool shows_differs(WindowView const& view) {
    bool const told = view.status == verification_failed_status() || tells_write_failed(view);
    return view.state == "B7" && view.offered && !view.bar_visible && view.bar == "FW differs" &&
           told;
}

bool shows_unit_problem(WindowView const& view, char const* status_id) {
    return view.state == "B1" && view.status == settings_text(status_id) && !view.offered &&
           !view.bar_visible;
}

bool seen_in(QList<WindowView> const& history, QString const& status) {
    for (WindowView const& view : history)
        if (view.status == status)
            return true;
    return false;
}

// Counts stretches of consecutive views in the state. For example, the states A, B, B, A, B give 2
// entries into B.
int entries_into(QList<WindowView> const& history, QString const& state) {
    int count = 0;
    QString previous;
    for (WindowView const& view : history) {
        if (view.state == state && previous != state)
            ++count;
        previous = view.state;
    }
    return count;
}

QString program_path() {
    return QStringLiteral(FAULT_MATRIX_PROGRAM);
}

QProcessEnvironment environment_for(EmulatedUnit const& unit) {
    return unit.environment();
}

QProcessEnvironment environment_with_stand_in(QString const& stand_in) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("FAULT_MATRIX_DFU_UTIL", stand_in);
    return environment;
}

QString stand_in_script() {
    return QStringLiteral(FAKE_DFU_UTIL);
}

// /proc separates the arguments with NUL bytes; they become spaces so fragments can be matched.
// The result is empty once the process is gone.
QString command_line(qint64 pid) {
    QFile file(QString("/proc/%1/cmdline").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromLocal8Bit(file.readAll().replace('\0', ' ')).trimmed();
}

// Holds the unit, then lets through each held run whose command line lacks part until a matching
// run appears. It returns that run's pid, which stays held, or 0 if none appears within flow_ms.
qint64 hold_run(EmulatedUnit& unit, QString const& part) {
    unit.hold();
    QElapsedTimer timer;
    timer.start();
    while (in_time(timer)) {
        qint64 const run = unit.held_run();
        if (run != 0 && command_line(run).contains(part))
            return run;
        if (run != 0)
            unit.pass(run);
        QTest::qWait(poll_ms);
    }
    return 0;
}

// Runs follow each other: once two more have started, one began and ended after now.
bool wait_for_a_whole_run(EmulatedUnit const& unit) {
    // The run in progress may have started before now. The next run starts after now, and once the
    // run after that has started, the next run has ended.
    int const target = unit.runs() + 2;
    return eventually([&] { return unit.runs() >= target; });
}

// Sends SIGKILL to the first child whose command line contains part, once ready is empty or
// returns true. It returns false if no such child appears within flow_ms.
bool kill_command(ProgramProcess& program, QString const& part,
                  std::function<bool()> const& ready) {
    QElapsedTimer timer;
    timer.start();
    while (in_time(timer)) {
        for (qint64 const pid : program.children()) {
            if (command_line(pid).contains(part) && (!ready || ready())) {
                send_signal(pid, SIGKILL);
                return true;
            }
        }
        QTest::qWait(poll_ms);
    }
    return false;
}

// Each erase at the flash base counts as one write; reads_of_OTP likewise counts reads at the OTP
// address.
int writes_to(EmulatedUnit const& unit, int slot) {
    return unit.events(slot).filter("erase 0x08000000").size();
}

int reads_of_OTP(EmulatedUnit const& unit, int slot) {
    return unit.events(slot).filter("read 0x1fff7800").size();
}

// The events are cleared so that counts start fresh for the new unit.
void replace_unit(EmulatedUnit& unit, QString const& serial, QByteArray const& flash,
                  QByteArray const& otp) {
    unit.set_serial(serial);
    unit.set_flash(flash);
    unit.set_otp(otp);
    unit.clear_events();
}

namespace command {

QString listing() {
    return QStringLiteral("-d 0483 -l");
}

QString otp_read() {
    return QStringLiteral("-s 0x1FFF7800:512 -U");
}

QString information_read() {
    return QStringLiteral("-s 0x08000000:2048 -U");
}

QString write() {
    return QStringLiteral("-s 0x08000000:leave -D");
}

QString read_back() {
    // The read-back length equals the carried image's size in bytes.
    return QString("-s 0x08000000:%1 -U").arg(carried_image().size());
}

} // namespace command

} // namespace matrix
