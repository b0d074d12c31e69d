#pragma once

// What the rows of the fault matrix share: the units' images, the texts the window shows, the
// checks every row makes, and the ways of reaching one moment of the flow without relying on
// timing (the emulated unit's hold, the program's commands seen in /proc).

#include "emulated_unit.h"
#include "support/firmware_images.h"
#include "support/program_process.h"

#include <QByteArray>
#include <QString>

#include <functional>

namespace matrix {

// Generous: a step of the flow takes a second or two, more on a loaded machine.
constexpr int flow_ms = 60000;
// How long a row watches for something that must not happen: several polls of the worker.
constexpr int settle_ms = 3500;

// Waits until condition holds, for at most ms; for helpers that cannot use QTRY_*.
bool eventually(std::function<bool()> const& condition, int ms = flow_ms);

using fixtures::carried_image;
using fixtures::image;
using fixtures::otp_of;
QByteArray older_image(); // type 43, revision B4
QByteArray blank_otp();

// What the status line shows.
QString status_text(char const* id); // a text of the settings file, as it stands
QString no_unit_status();
QString revision_status(QString const& revision); // an R7 unit running that revision
QString unknown_revision_status();                // an R7 unit whose revision is unknown

// What the window shows, as the user reads it.
bool shows_no_unit(WindowView const& view);
bool offers_upgrade(WindowView const& view, QString const& status);
// "FW differs": bar hidden, install offered again, and the status line says what failed: the
// check, or the write before it.
bool shows_differs(WindowView const& view);
QString verification_failed_status();
bool tells_write_failed(WindowView const& view); // with whatever exit code
// No unit to use although one is attached, for the reason of that status text; not offered.
bool shows_unit_problem(WindowView const& view, char const* status_id);
bool seen_in(QList<WindowView> const& history, QString const& status);
// How often the flow entered a state.
int entries_into(QList<WindowView> const& history, QString const& state);

// The program with the carried dfu-util, against the emulated unit.
QString program_path();
QProcessEnvironment environment_for(EmulatedUnit const& unit);
// The program with every dfu-util command run by stand_in instead; a FakeDfuUtil made before
// passes its state on through this process's environment.
QProcessEnvironment environment_with_stand_in(QString const& stand_in);
QString stand_in_script(); // fixtures/fake_dfu_util.sh

// The command line of a running process, its arguments joined by spaces.
QString command_line(qint64 pid);

// Holds the unit's bus and lets every run pass until one whose command line contains part
// waits at its end; returns its process id, or 0 when none came within flow_ms. The hold stays
// until released.
qint64 hold_run(EmulatedUnit& unit, QString const& part);
// Waits until the program has run dfu-util completely at least once after now; false when it
// did not within flow_ms.
bool wait_for_a_whole_run(EmulatedUnit const& unit);
// Kills the first command of the program whose command line contains part, once ready()
// (when given) is true while it runs; false when none came within flow_ms.
bool kill_command(ProgramProcess& program, QString const& part,
                  std::function<bool()> const& ready = {});

// Writes that reached a unit: each dfu-util write begins by erasing the flash sector at
// 0x08000000.
int writes_to(EmulatedUnit const& unit, int slot = 1);
int reads_of_OTP(EmulatedUnit const& unit, int slot = 1);

// Another unit in slot 1: its own serial and memories, no events yet.
void replace_unit(EmulatedUnit& unit, QString const& serial, QByteArray const& flash,
                  QByteArray const& otp);

// Parts of the command lines of the program's dfu-util commands, to look for.
namespace command {
QString listing();
QString otp_read();
QString information_read();
QString write();
QString read_back();
} // namespace command

} // namespace matrix

// Every row ends with the program asked to end and checked from outside.
#define MATRIX_VERIFY_ENDS_IN_ORDER(program, end_ms)                                               \
    QVERIFY2((program).end_in_order(end_ms), qPrintable((program).problems()))

// The promises of every row: "Done" was never shown over a read-back that differed from the
// carried image, and no more writes reached the units than clicks the flow acted on.
#define MATRIX_VERIFY_PROMISES(program, writes)                                                    \
    do {                                                                                           \
        QVERIFY2(!(program).done_without_matching_read_back(),                                     \
                 "\"Done\" was shown over a read-back that differs from the carried image");       \
        QVERIFY2((writes) <= (program).upgrades_started(),                                         \
                 "a write reached a unit without a click the flow acted on");                      \
    } while (false)
