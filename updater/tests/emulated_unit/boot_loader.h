#pragma once

// The DFU side of one STM32 system boot loader with the DfuSe extensions, for the life of one
// process. Its memories and faults live in the state directory; its DFU state does not: every
// run of dfu-util meets the unit in dfuIDLE, as after it was plugged in.

#include "state_directory.h"

#include <cstdint>
#include <vector>

namespace emulated {

enum class DfuState : std::uint8_t {
    dfu_idle = 2,
    dnload_sync = 3,
    dnbusy = 4,
    dnload_idle = 5,
    manifest_sync = 6,
    manifest = 7,
    upload_idle = 9,
    error = 10,
};

enum class DfuStatus : std::uint8_t {
    ok = 0x00,
    err_target = 0x01,
    err_write = 0x03,
    err_verify = 0x07,
    err_address = 0x08,
    err_stalled_packet = 0x0F,
};

enum class DfuRequest : std::uint8_t {
    detach = 0,
    dnload = 1,
    upload = 2,
    getstatus = 3,
    clrstatus = 4,
    getstate = 5,
    abort = 6,
};

class BootLoader {
public:
    // bus: the state directory, which an unplug fault changes for every later run.
    BootLoader(UnitFiles files, Faults faults, int absent_after_leave, StateDirectory bus);

    // One class request to the DFU interface: the bytes transferred, or a LIBUSB_ERROR code.
    int request(DfuRequest request, std::uint16_t value, std::uint8_t* data, std::uint16_t length);
    bool select_alt(int alt);
    void usb_reset();
    // The host opens the unit: false when it is not there, or has just been pulled.
    bool open();

    // After it left DFU mode, or was pulled, the unit is off the bus for the rest of the process.
    bool gone();
    // A unit this user may not open: its device file is not theirs.
    bool refuses_open() const { return faults_.open_refused; }
    UnitFiles const& files() const { return files_; }

private:
    int download(std::uint16_t block, std::uint8_t const* data, std::uint16_t length);
    int upload(std::uint16_t block, std::uint8_t* data, std::uint16_t length);
    int upload_memory(std::uint16_t block, std::uint8_t* data, std::uint16_t length);
    int get_status(std::uint8_t* data, std::uint16_t length);
    int get_state(std::uint8_t* data, std::uint16_t length);
    int abort();
    int clear_status();
    int stall(DfuStatus status = DfuStatus::err_stalled_packet);

    // DfuSe executes a download when the host first asks for the status after it.
    DfuStatus execute_pending();
    DfuStatus run_command(std::vector<std::uint8_t> const& command);
    DfuStatus set_address(std::uint32_t address);
    DfuStatus erase_sector(std::uint32_t address);
    DfuStatus erase_flash(char const* event);
    DfuStatus write_block(std::uint16_t block, std::vector<std::uint8_t> const& bytes);
    std::uint32_t block_address(std::uint16_t block) const;
    bool upload_fault_hits() const;
    bool short_upload_hits() const;
    bool unplug_strikes(Unplug::At at, int blocks_done) const;
    bool pull();
    void delay_transfer() const;
    void corrupt(std::uint32_t address, std::uint8_t* data, std::uint16_t length) const;
    void leave();

    UnitFiles files_;
    Faults faults_;
    int absent_after_leave_;
    StateDirectory bus_;
    int alt_ = 0;
    std::uint32_t address_pointer_;
    DfuState state_ = DfuState::dfu_idle;
    DfuStatus status_ = DfuStatus::ok;
    std::uint16_t pending_block_ = 0;
    std::vector<std::uint8_t> pending_bytes_;
    DfuStatus pending_result_ = DfuStatus::ok;
    bool leaves_after_answer_ = false;
    bool gone_ = false;
    int uploaded_blocks_ = 0;
    int downloaded_blocks_ = 0;
};

} // namespace emulated
