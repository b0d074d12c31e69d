/*
 * Runs the program inside the test process through the same GUI_init and GUI_cleanup that main()
 * uses, and reads the window's widgets and the flow sm_B directly through the globals mainWindow
 * and sm_B. The started flag ties the two ends together: start() sets it from GUI_init's result,
 * and finish() or else the destructor runs GUI_cleanup once while it is set. The two counters are
 * raised by connections made in start(), so a test reads them without polling the flow.
 */
#include "running_program.h"

#include "app/process_objects.h"
#include "app/startup.h"
#include "dfu/simulator.h"
#include "files/files.h"
#include "gui/install_button.h"
#include "gui/main_window.h"
#include "settings/settings.h"
#include "state_machines/sm_b.h"

#include <QFile>
#include <QLabel>
#include <QTest>

RunningProgram::~RunningProgram() {
    if (started)
        GUI_cleanup(0);
}

bool RunningProgram::start(bool simulated) {
    // Set before GUI_init, so anything start-up reads from simulator::use already has the
    // requested value.
    simulator::use = simulated;
    started = GUI_init();
    if (!started)
        return false;
    // Counted through the signal rather than by polling state(), so an entry is seen even when the
    // flow has left B3 by the time the test looks.
    QObject::connect(sm_B->B3, &QState::entered, [this] { ++upgrades_started; });
    QObject::connect(sm_B, &SM_B::sig_FwMatches, [this] { ++verified; });
    return true;
}

// Clears started before cleanup, so the destructor, which calls GUI_cleanup(0) only while started
// is set, does not shut down a second time; without a successful start the given result is passed
// back unchanged.
int RunningProgram::finish(int exec_result) {
    if (!started)
        return exec_result;
    started = false;
    return GUI_cleanup(exec_result);
}

QString RunningProgram::status() const {
    return mainWindow->status_label->text();
}

bool RunningProgram::offered() const {
    return mainWindow->install_button->isEnabled();
}

ProgressBar* RunningProgram::bar() const {
    return mainWindow->progress_bar;
}

// Takes the first active state of the flow's configuration and keeps the first two characters of
// its object name, so a name such as "B3: Upgrading FW" gives "B3"; an empty configuration gives
// an empty string.
QString RunningProgram::state() const {
    auto const active = sm_B->configuration();
    return active.isEmpty() ? QString() : (*active.begin())->objectName().left(2);
}

void RunningProgram::click_install() const {
    QTest::mouseClick(mainWindow->install_button, Qt::LeftButton);
}

namespace {

// Truncates and rewrites the file in the extraction directory; the result is true only when the
// open, a write of the full length and the flush all succeed, and evaluation stops at the first
// one that fails.
bool replace_file(QString const& name, QByteArray const& bytes) {
    QFile file(Files::external_dir.filePath(name));
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size() && file.flush();
}

} // namespace

// The .dfu file is replaced only after the .bin has been written.
bool RunningProgram::carry(QByteArray const& bin, QByteArray const& dfu) {
    return replace_file(Files::desired_FW_fileName_bin, bin) &&
           replace_file(Files::desired_FW_fileName_dfu, dfu);
}

QString RunningProgram::text(char const* id) {
    return settings.gui.text(id);
}
