#pragma once

// Sets up the emulated STM32 boot loader for a test: a private state directory with the units,
// their memories and the faults to inject, and the environment under which dfu-util, run as a
// child process, loads the emulated libusb and meets these units. README.md has the details.

#include "bus_layout.h"

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <map>
#include <optional>

class EmulatedUnit {
public:
    static constexpr quint32 flash_address = 0x08000000;
    static constexpr int flash_size = 1024 * 1024;
    static constexpr quint32 otp_address = 0x1FFF7800;
    static constexpr int otp_size = 512 + 16;
    static constexpr int transfer_size = 2048;
    static constexpr int default_absent_after_leave = 2;
    static constexpr int max_units = emulated::max_units;
    // In place of a unit's number: a fault for every unit.
    static constexpr int all_units = 0;

    // One unit attached, its memories erased, no fault.
    EmulatedUnit();
    // Gives back the environment that apply_to_this_process() changed.
    ~EmulatedUnit();
    EmulatedUnit(EmulatedUnit const&) = delete;
    EmulatedUnit& operator=(EmulatedUnit const&) = delete;

    bool is_valid() const { return state.isValid(); }
    QString directory() const { return state.path(); }

    // 0 to max_units units on the bus, numbered from 1; each has a serial, a bus position and
    // memories of its own.
    void set_units(int count);
    // Pulls one unit from the bus or plugs it back, whatever the others do. A unit is on the bus
    // while its number is within set_units() and it is attached; a run that had it open meets
    // no device from the moment it was pulled.
    void set_attached(int unit, bool attached);
    bool is_attached(int unit) const;
    void set_serial(QString const& serial, int unit = 1);
    QString serial(int unit = 1) const;

    // The flash from 0x08000000; the rest of the 1 MiB reads as erased (0xFF).
    void set_flash(QByteArray const& image, int unit = 1);
    QByteArray flash(int unit = 1) const;
    // The OTP area from 0x1FFF7800: 512 data bytes and 16 lock bytes; the rest erased.
    void set_otp(QByteArray const& bytes, int unit = 1);
    QByteArray otp(int unit = 1) const;

    // Enumerations (dfu-util runs) that a unit stays away after it left DFU mode.
    void set_absent_after_leave(int enumerations);
    int absent_for(int unit = 1) const;

    // What the unit did, one line each: "erase 0x08000000", "write 0x08000000 2048",
    // "read 0x1fff7800 512", "leave 0x08000000", with " failed" and the like after a refusal.
    QStringList events(int unit = 1) const;
    void clear_events(int unit = 1);

    // Faults hold for every run until cleared. Blocks are counted within one dfu-util run. A
    // fault holds for the unit given, or for every unit (all_units); a unit's own fault takes
    // the place of the same fault for every unit.
    void fail_uploads_after(int blocks, int alt = -1, int unit = all_units);
    void fail_downloads_after(int blocks, int unit = all_units);
    void corrupt_upload_at(quint32 address, int unit = all_units);
    void reset_before_leave_answer(int unit = all_units);
    // Every DFU request waits this long before the unit answers: a slow unit.
    void delay_transfers(int milliseconds, int unit = all_units);
    // In each run, the upload of block N + 1 returns half the bytes asked for, which ends
    // dfu-util's upload there, successfully and with a shorter file.
    void shorten_uploads_after(int blocks, int unit = all_units);
    // The unit answers libusb_open with LIBUSB_ERROR_ACCESS, as one that this user may not
    // open (Linux without a udev rule): dfu-util does not list it and says so on standard error.
    void refuse_open(int unit = all_units);
    // Those of one unit, or all of them (every unit's own too).
    void clear_faults(int unit = all_units);

    // One-shot: the units are pulled from the bus (units becomes 0; for one unit's own fault,
    // that unit is detached) when dfu-util opens the unit, or asks for upload block N + 1
    // (through alternate setting alt, if given) or sends download data block N + 1. That
    // request and every later one of the run fail with LIBUSB_ERROR_NO_DEVICE. Plugging back
    // in is set_units(), or set_attached() for one unit.
    void unplug_when_opened(int unit = all_units);
    void unplug_during_upload(int blocks, int alt = -1, int unit = all_units);
    void unplug_during_download(int blocks, int unit = all_units);
    bool unplug_pending(int unit = all_units) const;

    // While held, every dfu-util run that ends normally waits at its end (in libusb_exit) until
    // it is let pass or the hold is released, so that the test can change the bus between that
    // run and the next one. held_run() is the process id of the run that waits, 0 if none.
    void hold();
    qint64 held_run() const;
    void pass(qint64 run);
    void release();

    // dfu-util runs that have started libusb so far (each run of the program's commands does).
    int runs() const;

    // The environment for a dfu-util child: the emulated libusb first in LD_LIBRARY_PATH (it
    // takes precedence over a RUNPATH such as the carried dfu-util's $ORIGIN) and this state.
    QProcessEnvironment
    environment(QProcessEnvironment base = QProcessEnvironment::systemEnvironment()) const;
    // The same for children that inherit this process's environment, such as the program's
    // command runner; undone by the destructor.
    void apply_to_this_process();

    static QString library_directory();

private:
    QString unit_file(int unit, QString const& name) const;
    QString fault_file(char const* name, int unit) const;
    void write_file(QString const& path, QByteArray const& bytes) const;
    QByteArray read_memory(QString const& path, int size) const;

    QTemporaryDir state;
    std::map<QByteArray, std::optional<QByteArray>> saved_variables; // nullopt: was unset
};
