#pragma once

// The files that hold the emulated units between processes: every dfu-util run is a process of
// its own, so nothing of a unit may live only in memory. README.md describes the layout.

#include "memory_map.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace emulated {

constexpr char const* state_directory_variable = "EMULATED_UNIT_DIR";

// The moment a one-shot unplug pulls the units from the bus.
struct Unplug {
    enum class At { open, upload, download };
    At at = At::open;
    int blocks = 0;              // upload or download: the blocks of the run that still get through
    std::optional<int> alt;      // upload: only through this alternate setting
    bool this_unit_only = false; // a unit's own fault pulls that unit alone
};

// Faults the test switched on; each holds for every run while its file exists. Those in faults/
// hold for every unit, those in unitN/faults/ for unit N alone and before the others.
struct Faults {
    std::optional<int> upload_fails_after_blocks;
    std::optional<int> upload_fault_alt; // empty: uploads of every alternate setting fail
    std::optional<int> download_fails_after_blocks;
    std::optional<std::uint32_t> corrupt_upload_at;
    bool leave_resets_before_answer = false;
    std::optional<int> transfer_delay_ms;
    std::optional<int> short_upload_after_blocks;
    std::optional<Unplug> unplug; // one-shot: its file goes when it strikes
    bool open_refused = false;    // no unit may be opened, as without a udev rule
};

// An exclusive lock on a file (flock), held for the object's life: a run in another process that
// asks for it waits until it is let go. Never taken twice at once by one process.
class FileLock {
public:
    explicit FileLock(std::string const& path);
    ~FileLock();
    FileLock(FileLock const&) = delete;
    FileLock& operator=(FileLock const&) = delete;

private:
    int fd_;
};

// The files of one unit: unitN/ in the state directory.
class UnitFiles {
public:
    UnitFiles(std::string const& state_directory, int unit);

    int unit() const { return unit_; }
    std::string serial() const;

    // Held while a run touches the unit's files, so that runs of several processes that meet
    // the unit take turns, and runs on other units never wait for it.
    FileLock lock() const { return FileLock(path("lock")); }

    // Pulled from the bus on its own, whatever the number of units attached.
    bool detached() const;
    // The unit's own unplug fault struck: it is detached and the fault is spent. False when a
    // run in another process spent it first.
    bool pull() const;

    // The faults that hold for the unit: its own, and everyone's where it has none of its own.
    Faults faults(Faults const& everyones) const;

    // Enumerations the unit still stays away for after it left DFU mode.
    void set_absent_for(int enumerations) const;
    // An enumeration: true while the unit still stays away, counting one off. Takes the lock.
    bool count_down_absence() const;

    // Memory contents; a missing or short file reads as erased.
    bool read(Region const& region, std::uint32_t address, std::uint8_t* out,
              std::uint32_t length) const;
    bool write(Region const& region, std::uint32_t address, std::uint8_t const* bytes,
               std::uint32_t length) const;
    bool erase(Region const& region, std::uint32_t address, std::uint32_t length) const;

    // One line of the unit's event log.
    void log(std::string const& line) const;

private:
    std::string path(char const* name) const;

    std::string directory_;
    int unit_;
};

class StateDirectory {
public:
    explicit StateDirectory(std::string path);

    // The directory named by the environment; empty when unset or not a directory.
    static std::optional<StateDirectory> from_environment();

    int attached_units() const;
    int absent_after_leave() const;
    // The faults that hold for every unit.
    Faults faults() const;
    UnitFiles unit(int unit) const { return UnitFiles(path_, unit); }

    // The unplug fault struck: no unit is attached any more, and the fault is spent. False when
    // a run in another process spent it first.
    bool pull_units() const;
    // While the test holds the bus, a run that is done waits here until the test lets it pass
    // (or releases the bus), so that the test can act between it and the next run.
    void wait_while_held(long pid) const;
    // Counts the dfu-util runs that start libusb; runs that start at once each count.
    void count_run() const;

private:
    std::string file(char const* name) const;

    std::string path_;
};

} // namespace emulated
