/*
 * Emulates a DfuSe boot loader's DFU class requests on top of the unit's files. request takes the
 * files' lock and dispatches each transfer. A download is only stored; the next GETSTATUS executes
 * it, going from dnload_sync to dnbusy and then to dnload_idle or dfuERROR. Block 0 carries
 * commands (address pointer, erase, read-unprotect). Blocks 2 and up carry data at
 * address_pointer_ + (block - 2) × transfer_size. Fault settings can fail, shorten, corrupt, delay
 * or unplug transfers. leave() takes the unit off the bus and sets an absence count in its files.
 */
#include "boot_loader.h"

#include "usb_descriptors.h"

#include <libusb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

namespace emulated {

namespace {

// Short, so that a test writing a whole flash stays fast; never 100 ms, which dfu-util takes
// for an STM32F405 that understates its mass erase time.
constexpr std::uint8_t busy_poll_timeout_ms = 1;

// The command bytes accepted in block 0; run_command switches on the first byte of a stored
// command.
enum DfuseCommand : std::uint8_t {
    get_commands = 0x00,
    set_address_pointer = 0x21,
    erase = 0x41,
    read_unprotect = 0x92,
};

// An upload of block 0 returns these bytes, cut to the length the host asked for.
std::vector<std::uint8_t> const supported_commands = {get_commands, set_address_pointer, erase,
                                                      read_unprotect};

// Reads four bytes as little-endian: {0x00, 0x00, 0x00, 0x08} gives 0x08000000.
std::uint32_t little_endian_32(std::uint8_t const* bytes) {
    return std::uint32_t(bytes[0]) | std::uint32_t(bytes[1]) << 8 | std::uint32_t(bytes[2]) << 16 |
           std::uint32_t(bytes[3]) << 24;
}

// Builds one events.log line. With length 0 it holds only the address, as in "erase 0x08004000".
// Otherwise it holds address, length and outcome, as in "read 0x08000000 2048 short". snprintf
// cuts anything past the 96-byte buffer.
std::string event(char const* what, std::uint32_t address, std::uint32_t length = 0,
                  char const* outcome = "") {
    char line[96];
    if (length == 0)
        std::snprintf(line, sizeof line, "%s 0x%08x", what, address);
    else
        std::snprintf(line, sizeof line, "%s 0x%08x %u%s", what, address, length, outcome);
    return line;
}

} // namespace

// The address pointer starts at flash_start, so data blocks sent before any set-address command
// land at the start of flash.
BootLoader::BootLoader(UnitFiles files, Faults faults, int absent_after_leave, StateDirectory bus)
    : files_(std::move(files)), faults_(std::move(faults)), absent_after_leave_(absent_after_leave),
      bus_(std::move(bus)), address_pointer_(flash_start) {}

// An unplug fault armed for opening strikes here. If another process already spent it, pull fails
// and the unit stays present.
bool BootLoader::open() {
    if (gone())
        return false;
    if (unplug_strikes(Unplug::At::open, 0))
        pull();
    return !gone_;
}

// The test may pull the unit at any moment; a run that had it open keeps meeting no device.
bool BootLoader::gone() {
    // Once set, gone_ stays true for the object's life; the detached file is only checked while
    // the unit still counts as present.
    if (!gone_ && files_.detached())
        gone_ = true;
    return gone_;
}

// Only an alt with a region is accepted; otherwise alt_ keeps its previous value.
bool BootLoader::select_alt(int alt) {
    if (!region_of_alt(alt))
        return false;
    alt_ = alt;
    return true;
}

// A bus reset clears any error back to dfuIDLE with status ok. It leaves the stored block,
// counters and address pointer as they are.
void BootLoader::usb_reset() {
    state_ = DfuState::dfu_idle;
    status_ = DfuStatus::ok;
}

int BootLoader::request(DfuRequest request, std::uint16_t value, std::uint8_t* data,
                        std::uint16_t length) {
    // The first check costs a gone unit no delay. The second, made under the lock, catches a pull
    // by another run while this one waited.
    if (gone_)
        return LIBUSB_ERROR_NO_DEVICE;
    delay_transfer(); // outside the lock: a slow unit holds up no run on another unit
    FileLock const held = files_.lock();
    if (gone())
        return LIBUSB_ERROR_NO_DEVICE;
    switch (request) {
    case DfuRequest::dnload:
        return download(value, data, length);
    case DfuRequest::upload:
        return upload(value, data, length);
    case DfuRequest::getstatus:
        return get_status(data, length);
    case DfuRequest::getstate:
        return get_state(data, length);
    case DfuRequest::abort:
        return abort();
    case DfuRequest::clrstatus:
        return clear_status();
    case DfuRequest::detach: // only a unit in run-time mode detaches on request
        break;
    }
    // Detach, and any request value outside the enum, end here as a stall.
    return stall();
}

// Puts the unit in dfuERROR with this status, which CLRSTATUS or a USB reset clears. The host sees
// a pipe error.
int BootLoader::stall(DfuStatus status) {
    state_ = DfuState::error;
    status_ = status;
    return LIBUSB_ERROR_PIPE;
}

int BootLoader::download(std::uint16_t block, std::uint8_t const* data, std::uint16_t length) {
    // A download is taken only in dfuIDLE or dnload_idle, and only for at most transfer_size
    // bytes; block 1 stalls.
    bool const accepts = state_ == DfuState::dfu_idle || state_ == DfuState::dnload_idle;
    if (!accepts || length > transfer_size || block == 1)
        return stall();
    // A download unplug fault counts data blocks already written. With blocks = 3, the data
    // request after three written blocks pulls the cable. Commands (block 0) and the zero-length
    // leave request never strike. A spent fault lets the download go on.
    if (length > 0 && block >= 2 && unplug_strikes(Unplug::At::download, downloaded_blocks_) &&
        pull())
        return LIBUSB_ERROR_NO_DEVICE;
    if (length == 0) {
        // The leave request: only after a download or command, as DFU's end of a download.
        if (state_ != DfuState::dnload_idle)
            return stall();
        state_ = DfuState::manifest_sync;
        return 0;
    }
    // Only stored here. A second download before the next GETSTATUS stalls, because the state is
    // then dnload_sync.
    pending_block_ = block;
    pending_bytes_.assign(data, data + length);
    state_ = DfuState::dnload_sync;
    return length;
}

int BootLoader::upload(std::uint16_t block, std::uint8_t* data, std::uint16_t length) {
    bool const accepts = state_ == DfuState::dfu_idle || state_ == DfuState::upload_idle;
    if (!accepts || length > transfer_size || block == 1)
        return stall();
    if (block == 0) {
        // A 2-byte request receives only the first two command bytes.
        std::size_t const count = std::min<std::size_t>(length, supported_commands.size());
        std::copy_n(supported_commands.begin(), count, data);
        state_ = DfuState::upload_idle;
        return static_cast<int>(count);
    }
    return upload_memory(block, data, length);
}

int BootLoader::upload_memory(std::uint16_t block, std::uint8_t* data, std::uint16_t length) {
    // An upload unplug fault counts blocks already sent, like the download case; a spent fault
    // lets the read go on.
    if (unplug_strikes(Unplug::At::upload, uploaded_blocks_) && pull())
        return LIBUSB_ERROR_NO_DEVICE;
    std::uint32_t const address = block_address(block);
    Region const& region = *region_of_alt(alt_);
    // Checked before the fault tests, so an out-of-range read stalls with err_address even when an
    // upload fault is set.
    if (!region.contains(address, length)) {
        files_.log(event("read", address, length, " outside the memory"));
        return stall(DfuStatus::err_address);
    }
    // The count stops growing once this hits, so every later data upload on that alt stalls too.
    if (upload_fault_hits()) {
        files_.log(event("read", address, length, " failed"));
        return stall();
    }
    // A failed file read stalls with err_target and counts no block.
    if (!files_.read(region, address, data, length))
        return stall(DfuStatus::err_target);
    corrupt(address, data, length);
    ++uploaded_blocks_;
    state_ = DfuState::upload_idle;
    // State and count are already updated; the host gets half the length it asked for, so 2048
    // bytes asked gives 1024 sent.
    if (short_upload_hits()) {
        // A block shorter than asked for ends dfu-util's upload, successfully.
        auto const sent = static_cast<std::uint16_t>(length / 2);
        files_.log(event("read", address, sent, " short"));
        return sent;
    }
    files_.log(event("read", address, length));
    return length;
}

// The memory is right; only what the host receives is wrong.
void BootLoader::corrupt(std::uint32_t address, std::uint8_t* data, std::uint16_t length) const {
    // Flips every bit of the one byte at corrupt_upload_at when that byte lies in this block. With
    // wrong = 0x08000805, address = 0x08000800 and length 2048, data[5] ^= 0xFF. The subtraction
    // runs only after wrong >= address.
    if (!faults_.corrupt_upload_at)
        return;
    std::uint32_t const wrong = *faults_.corrupt_upload_at;
    if (wrong >= address && wrong - address < length)
        data[wrong - address] ^= 0xFF;
}

bool BootLoader::upload_fault_hits() const {
    if (!faults_.upload_fails_after_blocks)
        return false;
    if (faults_.upload_fault_alt && *faults_.upload_fault_alt != alt_)
        return false;
    return uploaded_blocks_ >= *faults_.upload_fails_after_blocks;
}

// Counted after the block that is being sent.
bool BootLoader::short_upload_hits() const {
    // Strictly greater: with a setting of 2, blocks one and two come whole. The third block,
    // already counted as 3, is cut.
    return faults_.short_upload_after_blocks &&
           uploaded_blocks_ > *faults_.short_upload_after_blocks;
}

// Matches only the armed place, and the alt when one is set. blocks_done >= blocks, so blocks = 0
// strikes on the first request of that kind.
bool BootLoader::unplug_strikes(Unplug::At at, int blocks_done) const {
    if (!faults_.unplug || faults_.unplug->at != at)
        return false;
    if (faults_.unplug->alt && *faults_.unplug->alt != alt_)
        return false;
    return blocks_done >= faults_.unplug->blocks;
}

// The cable is pulled: the unit answers nothing more, and later runs find no unit (or not this
// one, for a unit's own fault). A fault that a run in another process struck first is spent.
bool BootLoader::pull() {
    // Called only after unplug_strikes found the fault set. The fault is reset first, so it
    // strikes at most once in this process even when the pull finds it already spent.
    // this_unit_only picks between pulling this unit's files and pulling every unit on the bus.
    bool const this_unit_only = faults_.unplug->this_unit_only;
    faults_.unplug.reset();
    if (!(this_unit_only ? files_.pull() : bus_.pull_units()))
        return false;
    gone_ = true;
    files_.log("unplugged");
    return true;
}

// Runs before every request, status polls included, and before the lock is taken.
void BootLoader::delay_transfer() const {
    if (faults_.transfer_delay_ms)
        std::this_thread::sleep_for(std::chrono::milliseconds(*faults_.transfer_delay_ms));
}

// GETSTATUS drives the download cycle. In dnload_sync it executes the stored block and answers
// dnbusy with the short poll timeout. The next poll publishes the stored result: dnload_idle on
// ok, dfuERROR otherwise. After the zero-length leave request it answers manifest and then leaves,
// or, with leave_resets_before_answer, leaves without answering.
int BootLoader::get_status(std::uint8_t* data, std::uint16_t length) {
    // Fewer than six bytes cannot hold the answer, so the request stalls.
    if (length < 6)
        return stall();
    std::uint8_t poll_timeout_ms = 0;
    switch (state_) {
    case DfuState::dnload_sync:
        pending_result_ = execute_pending();
        state_ = DfuState::dnbusy;
        poll_timeout_ms = busy_poll_timeout_ms;
        break;
    case DfuState::dnbusy:
        status_ = pending_result_;
        state_ = status_ == DfuStatus::ok ? DfuState::dnload_idle : DfuState::error;
        break;
    case DfuState::manifest_sync:
        if (faults_.leave_resets_before_answer) {
            leave();
            return LIBUSB_ERROR_NO_DEVICE;
        }
        state_ = DfuState::manifest;
        leaves_after_answer_ = true;
        break;
    default:
        break;
    }
    auto const status = static_cast<std::uint8_t>(status_);
    auto const state = static_cast<std::uint8_t>(state_);
    // bStatus, bwPollTimeout (three bytes, little-endian), bState, iString
    std::uint8_t const answer[6] = {status, poll_timeout_ms, 0, 0, state, 0};
    std::copy_n(answer, sizeof answer, data);
    // Set by the manifest step or by read-unprotect. The answer is copied first, so the host still
    // receives it before the unit leaves.
    if (leaves_after_answer_)
        leave();
    return sizeof answer;
}

int BootLoader::get_state(std::uint8_t* data, std::uint16_t length) {
    // A zero-length request stalls; otherwise one byte gives the state.
    if (length < 1)
        return stall();
    data[0] = static_cast<std::uint8_t>(state_);
    return 1;
}

// Abort is taken only in the idle states. In dnload_sync, dnbusy, manifest or error it stalls.
int BootLoader::abort() {
    bool const idle = state_ == DfuState::dfu_idle || state_ == DfuState::dnload_idle ||
                      state_ == DfuState::upload_idle;
    if (!idle)
        return stall();
    state_ = DfuState::dfu_idle;
    status_ = DfuStatus::ok;
    return 0;
}

int BootLoader::clear_status() {
    // Only dfuERROR can be cleared; in any other state the request itself stalls.
    if (state_ != DfuState::error)
        return stall();
    state_ = DfuState::dfu_idle;
    status_ = DfuStatus::ok;
    return 0;
}

// A stored block 0 is a command. Any other stored block is data, since download rejects block 1.
DfuStatus BootLoader::execute_pending() {
    if (pending_block_ == 0)
        return run_command(pending_bytes_);
    return write_block(pending_block_, pending_bytes_);
}

// The shape of a command is told by its length: 1 byte alone, or 5 bytes with a little-endian
// address; any other shape gets err_target. {erase} mass-erases, {erase, a0..a3} erases the sector
// at that address, and {read_unprotect} erases all flash and then leaves.
DfuStatus BootLoader::run_command(std::vector<std::uint8_t> const& command) {
    bool const with_address = command.size() == 5;
    bool const alone = command.size() == 1;
    std::uint32_t const address = with_address ? little_endian_32(&command[1]) : 0;
    switch (command[0]) {
    case get_commands:
        return alone ? DfuStatus::ok : DfuStatus::err_target;
    case set_address_pointer:
        return with_address ? set_address(address) : DfuStatus::err_target;
    case erase:
        if (alone)
            return erase_flash("mass-erase");
        return with_address ? erase_sector(address) : DfuStatus::err_target;
    case read_unprotect:
        if (!alone)
            return DfuStatus::err_target;
        leaves_after_answer_ = true; // the unit resets once it has said it is busy
        return erase_flash("read-unprotect");
    default:
        return DfuStatus::err_target;
    }
}

DfuStatus BootLoader::set_address(std::uint32_t address) {
    // The pointer must fall inside the current alt's region, checked for one byte.
    if (!region_of_alt(alt_)->contains(address, 1))
        return DfuStatus::err_target;
    address_pointer_ = address;
    return DfuStatus::ok;
}

DfuStatus BootLoader::erase_sector(std::uint32_t address) {
    Sector const sector = flash_sector_at(address);
    // Only on the flash alt, and only at an address where flash_sector_at finds a sector (size not
    // 0).
    if (alt_ != flash_region().alt || sector.size == 0)
        return DfuStatus::err_target;
    if (!files_.erase(flash_region(), sector.start, sector.size))
        return DfuStatus::err_write;
    files_.log(event("erase", sector.start));
    return DfuStatus::ok;
}

DfuStatus BootLoader::erase_flash(char const* what) {
    // Erases the whole flash region whatever the current alt; the name given becomes the log line.
    if (!files_.erase(flash_region(), flash_start, flash_size))
        return DfuStatus::err_write;
    files_.log(what);
    return DfuStatus::ok;
}

// Flash cells only go from 1 to 0 when written: the result is the AND of old and new, and the
// boot loader's check of what it wrote fails unless the cells were erased (or agree).
DfuStatus BootLoader::write_block(std::uint16_t block, std::vector<std::uint8_t> const& bytes) {
    std::uint32_t const address = block_address(block);
    auto const length = static_cast<std::uint32_t>(bytes.size());
    Region const& region = *region_of_alt(alt_);
    if (!region.contains(address, length)) {
        files_.log(event("write", address, length, " outside the memory"));
        return DfuStatus::err_address;
    }
    // Checked before anything is read, so with a setting of 0 the first data block fails and
    // nothing is counted.
    if (faults_.download_fails_after_blocks &&
        downloaded_blocks_ >= *faults_.download_fails_after_blocks) {
        files_.log(event("write", address, length, " failed"));
        return DfuStatus::err_write;
    }
    std::vector<std::uint8_t> cells(length);
    if (!files_.read(region, address, cells.data(), length))
        return DfuStatus::err_write;
    // Old 0xF0 and new 0x3C give 0x30, which differs from 0x3C, so err_verify. Over erased 0xFF
    // cells the result equals the new byte.
    for (std::uint32_t i = 0; i < length; ++i)
        cells[i] &= bytes[i];
    if (!files_.write(region, address, cells.data(), length))
        return DfuStatus::err_write;
    // Counted even when the check fails, since the cells were written.
    ++downloaded_blocks_;
    bool const verified = cells == bytes;
    files_.log(event("write", address, length, verified ? "" : " not erased"));
    return verified ? DfuStatus::ok : DfuStatus::err_verify;
}

std::uint32_t BootLoader::block_address(std::uint16_t block) const {
    // Block 2 starts at the pointer. With pointer 0x08000000 and a transfer size of 2048, block 4
    // is at 0x08000000 + 2 × 2048 = 0x08001000.
    return address_pointer_ + std::uint32_t(block - 2) * transfer_size;
}

// The unit jumps to the address pointer: off the bus now, back in DFU mode with what was
// written after the next few enumerations.
void BootLoader::leave() {
    gone_ = true;
    // Cleared so that get_status does not leave a second time. The absence count makes later
    // enumerations miss the unit for absent_after_leave_ rounds.
    leaves_after_answer_ = false;
    files_.set_absent_for(absent_after_leave_);
    files_.log(event("leave", address_pointer_));
}

} // namespace emulated
