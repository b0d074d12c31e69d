// The libusb-1.0 functions that Debian's dfu-util 0.11 imports, answered by emulated STM32 boot
// loaders instead of a USB bus. Names and signatures are those of the real libusb.h.

#include "boot_loader.h"
#include "bus_layout.h"
#include "state_directory.h"
#include "usb_descriptors.h"

#include <libusb.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include <unistd.h>

// Stands in for libusb inside a dfu-util process, answering as emulated boot loaders instead of a
// USB bus. libusb_init reads the state directory named by the environment, counts the run and
// keeps the faults for every unit in the context. libusb_get_device_list lists each unit within
// the directory's unit count that is neither detached nor still absent, and makes its BootLoader
// the first time it is found. Devices are reference counted, and each handle holds one reference
// to its device. Control transfers answer string-descriptor requests here and hand DFU class
// requests to the unit's BootLoader. libusb_exit waits while the test holds runs, then frees the
// context.
struct libusb_context {
    emulated::StateDirectory directory;
    emulated::Faults faults; // those for every unit, read when the run starts
    // Index 0 is unit 1; made at the first enumeration that finds the unit.
    std::array<std::unique_ptr<emulated::BootLoader>, emulated::max_units> units;
};

// One per listing entry, freed when references drops to zero; unit is the 1-based unit number,
// from which the device's address and port are derived.
struct libusb_device {
    libusb_context* context;
    int unit;
    int references;
};

// Holds one reference on its device, taken in libusb_open and given back in libusb_close.
struct libusb_device_handle {
    libusb_device* device;
};

namespace {

constexpr std::uint8_t bus_number = 1;
// Unit n has device address 5 + n - 1 on bus 1; for example, unit 3 is at address 7.
constexpr std::uint8_t first_device_address = 5;

// Used when dfu-util passes a null context; libusb_init(nullptr) sets it and libusb_exit clears
// it.
libusb_context* default_context = nullptr;

// No exception may cross into dfu-util, which is C.
template <typename Function>
auto guarded(int failure, Function function) noexcept -> decltype(function()) {
    try {
        return function();
    } catch (std::bad_alloc const&) {
        return LIBUSB_ERROR_NO_MEM;
    } catch (...) {
        return failure;
    }
}

libusb_context* context_or_default(libusb_context* context) {
    return context ? context : default_context;
}

// The unit's BootLoader must already exist, which enumerate() ensures before any device of that
// unit is handed out; unit 1 is index 0.
emulated::BootLoader& unit_of(libusb_device const* device) {
    return *device->context->units[static_cast<std::size_t>(device->unit - 1)];
}

emulated::BootLoader& unit_of(libusb_device_handle const* handle) {
    return unit_of(handle->device);
}

// A unit pulled on its own is not on the bus; a unit that left DFU mode stays off it for the
// enumerations its file counts.
bool enumerate(libusb_context& context, int unit) {
    // A detached unit is skipped before its absence count is touched, so pulling a unit does not
    // use up its absence; each enumeration that finds absence pending lowers it by one.
    emulated::UnitFiles files = context.directory.unit(unit);
    if (files.detached() || files.count_down_absence())
        return false;
    auto& boot_loader = context.units[static_cast<std::size_t>(unit - 1)];
    // Made once per context, so the BootLoader keeps the faults and absence setting read at the
    // run's first enumeration of that unit; later listings reuse it.
    if (!boot_loader)
        boot_loader = std::make_unique<emulated::BootLoader>(files, files.faults(context.faults),
                                                             context.directory.absent_after_leave(),
                                                             context.directory);
    return true;
}

// Only GET_DESCRIPTOR for a string is answered: value's high byte is the descriptor type and its
// low byte the string index. Anything else, or an index with no string, stalls with
// LIBUSB_ERROR_PIPE.
int standard_request(libusb_device_handle* handle, std::uint8_t request, std::uint16_t value,
                     unsigned char* data, std::uint16_t length) {
    std::uint8_t const descriptor_type = value >> 8;
    if (request != LIBUSB_REQUEST_GET_DESCRIPTOR || descriptor_type != LIBUSB_DT_STRING)
        return LIBUSB_ERROR_PIPE;
    std::vector<std::uint8_t> const descriptor = emulated::string_descriptor(
        static_cast<std::uint8_t>(value & 0xFF), unit_of(handle).files().serial());
    if (descriptor.empty())
        return LIBUSB_ERROR_PIPE;
    // The reply is cut to length; for example, a longer descriptor asked for with length 2 gives
    // its first 2 bytes and returns 2.
    std::size_t const count = std::min<std::size_t>(length, descriptor.size());
    std::memcpy(data, descriptor.data(), count);
    return static_cast<int>(count);
}

} // namespace

extern "C" {

// A missing or non-directory state path fails with a message on standard error, before any run is
// counted. Each successful init counts one run and reads the faults for every unit once.
int libusb_init(libusb_context** context) {
    return guarded(LIBUSB_ERROR_OTHER, [&] {
        auto directory = emulated::StateDirectory::from_environment();
        if (!directory) {
            std::fprintf(stderr, "emulated libusb: %s must name an existing directory\n",
                         emulated::state_directory_variable);
            return int(LIBUSB_ERROR_OTHER);
        }
        directory->count_run();
        // With no context pointer, the new context becomes the default and replaces any earlier
        // default.
        auto* made = new libusb_context{*directory, directory->faults(), {}};
        if (context)
            *context = made;
        else
            default_context = made;
        return int(LIBUSB_SUCCESS);
    });
}

// The wait comes first, so a held run stays here, with its process id in the held file, until it
// may pass; only then are the context and the BootLoaders it owns destroyed.
void libusb_exit(libusb_context* context) {
    libusb_context* const ending = context_or_default(context);
    if (ending)
        ending->directory.wait_while_held(static_cast<long>(::getpid()));
    if (ending == default_context)
        default_context = nullptr;
    delete ending;
}

// Every option is accepted and ignored.
int libusb_set_option(libusb_context*, enum libusb_option, ...) {
    return LIBUSB_SUCCESS;
}

const struct libusb_version* libusb_get_version(void) {
    static libusb_version const version = {1, 0, 26, 11724, "", "emulated STM32 boot loader"};
    return &version;
}

const char* libusb_error_name(int code) {
    switch (code) {
    case LIBUSB_SUCCESS:
        return "LIBUSB_SUCCESS / LIBUSB_TRANSFER_COMPLETED";
    case LIBUSB_ERROR_IO:
        return "LIBUSB_ERROR_IO";
    case LIBUSB_ERROR_INVALID_PARAM:
        return "LIBUSB_ERROR_INVALID_PARAM";
    case LIBUSB_ERROR_ACCESS:
        return "LIBUSB_ERROR_ACCESS";
    case LIBUSB_ERROR_NO_DEVICE:
        return "LIBUSB_ERROR_NO_DEVICE";
    case LIBUSB_ERROR_NOT_FOUND:
        return "LIBUSB_ERROR_NOT_FOUND";
    case LIBUSB_ERROR_BUSY:
        return "LIBUSB_ERROR_BUSY";
    case LIBUSB_ERROR_TIMEOUT:
        return "LIBUSB_ERROR_TIMEOUT";
    case LIBUSB_ERROR_OVERFLOW:
        return "LIBUSB_ERROR_OVERFLOW";
    case LIBUSB_ERROR_PIPE:
        return "LIBUSB_ERROR_PIPE";
    case LIBUSB_ERROR_INTERRUPTED:
        return "LIBUSB_ERROR_INTERRUPTED";
    case LIBUSB_ERROR_NO_MEM:
        return "LIBUSB_ERROR_NO_MEM";
    case LIBUSB_ERROR_NOT_SUPPORTED:
        return "LIBUSB_ERROR_NOT_SUPPORTED";
    case LIBUSB_ERROR_OTHER:
        return "LIBUSB_ERROR_OTHER";
    default:
        return "**UNKNOWN**";
    }
}

// The array has one slot more than the unit count and starts zero-filled, so it stays
// null-terminated when units are skipped. For example, 3 units with unit 2 detached give [unit 1,
// unit 3, null, null] and a count of 2. Each device starts with one reference, owned by the list.
ssize_t libusb_get_device_list(libusb_context* context, libusb_device*** list) {
    return guarded(LIBUSB_ERROR_OTHER, [&]() -> ssize_t {
        libusb_context* const bus = context_or_default(context);
        if (!bus)
            return LIBUSB_ERROR_INVALID_PARAM;
        int const attached = bus->directory.attached_units();
        auto* devices = new libusb_device*[static_cast<std::size_t>(attached) + 1]();
        ssize_t count = 0;
        for (int unit = 1; unit <= attached; ++unit) {
            if (enumerate(*bus, unit))
                devices[count++] = new libusb_device{bus, unit, 1};
        }
        *list = devices;
        return count;
    });
}

// Stops at the first null entry, which the extra slot always provides.
void libusb_free_device_list(libusb_device** list, int unref_devices) {
    if (!list)
        return;
    for (libusb_device** device = list; unref_devices && *device; ++device)
        libusb_unref_device(*device);
    delete[] list;
}

libusb_device* libusb_ref_device(libusb_device* device) {
    ++device->references;
    return device;
}

void libusb_unref_device(libusb_device* device) {
    if (device && --device->references == 0)
        delete device;
}

// Every unit has the same device descriptor; units differ only in serial, address and port.
int libusb_get_device_descriptor(libusb_device*, struct libusb_device_descriptor* descriptor) {
    *descriptor = emulated::device_descriptor();
    return LIBUSB_SUCCESS;
}

int libusb_get_config_descriptor(libusb_device*, uint8_t index,
                                 struct libusb_config_descriptor** config) {
    // Configuration 0 is the only one.
    if (index != 0)
        return LIBUSB_ERROR_NOT_FOUND;
    return guarded(LIBUSB_ERROR_OTHER, [&] {
        *config = emulated::new_config_descriptor();
        return int(LIBUSB_SUCCESS);
    });
}

void libusb_free_config_descriptor(struct libusb_config_descriptor* config) {
    emulated::delete_config_descriptor(config);
}

uint8_t libusb_get_bus_number(libusb_device*) {
    return bus_number;
}

uint8_t libusb_get_device_address(libusb_device* device) {
    return static_cast<uint8_t>(first_device_address + device->unit - 1);
}

// The port path is one level deep and holds just the unit number; for example, unit 2 is on port
// 2.
int libusb_get_port_numbers(libusb_device* device, uint8_t* port_numbers, int port_numbers_len) {
    if (port_numbers_len < 1)
        return LIBUSB_ERROR_OVERFLOW;
    port_numbers[0] = static_cast<uint8_t>(device->unit);
    return 1;
}

// Refusal is checked before opening, so a refusing unit is never opened; a failed open() answers
// LIBUSB_ERROR_NO_DEVICE.
int libusb_open(libusb_device* device, libusb_device_handle** handle) {
    if (unit_of(device).refuses_open())
        return LIBUSB_ERROR_ACCESS;
    if (!unit_of(device).open())
        return LIBUSB_ERROR_NO_DEVICE;
    return guarded(LIBUSB_ERROR_OTHER, [&] {
        *handle = new libusb_device_handle{libusb_ref_device(device)};
        return int(LIBUSB_SUCCESS);
    });
}

void libusb_close(libusb_device_handle* handle) {
    if (!handle)
        return;
    libusb_unref_device(handle->device);
    delete handle;
}

// Interface 0 is the only interface; a gone unit answers LIBUSB_ERROR_NO_DEVICE before the number
// is checked.
int libusb_claim_interface(libusb_device_handle* handle, int interface_number) {
    if (unit_of(handle).gone())
        return LIBUSB_ERROR_NO_DEVICE;
    return interface_number == 0 ? LIBUSB_SUCCESS : LIBUSB_ERROR_NOT_FOUND;
}

int libusb_release_interface(libusb_device_handle* handle, int interface_number) {
    if (unit_of(handle).gone())
        return LIBUSB_ERROR_NO_DEVICE;
    return interface_number == 0 ? LIBUSB_SUCCESS : LIBUSB_ERROR_NOT_FOUND;
}

int libusb_set_interface_alt_setting(libusb_device_handle* handle, int interface_number,
                                     int alternate_setting) {
    emulated::BootLoader& unit = unit_of(handle);
    if (unit.gone())
        return LIBUSB_ERROR_NO_DEVICE;
    if (interface_number != 0 || !unit.select_alt(alternate_setting))
        return LIBUSB_ERROR_NOT_FOUND;
    return LIBUSB_SUCCESS;
}

// A gone unit answers LIBUSB_ERROR_NOT_FOUND here, where the other handle calls answer
// LIBUSB_ERROR_NO_DEVICE.
int libusb_reset_device(libusb_device_handle* handle) {
    emulated::BootLoader& unit = unit_of(handle);
    if (unit.gone())
        return LIBUSB_ERROR_NOT_FOUND;
    unit.usb_reset();
    return LIBUSB_SUCCESS;
}

int libusb_control_transfer(libusb_device_handle* handle, uint8_t request_type, uint8_t request,
                            uint16_t value, uint16_t index, unsigned char* data, uint16_t length,
                            unsigned int /*timeout*/) {
    return guarded(LIBUSB_ERROR_OTHER, [&] {
        emulated::BootLoader& unit = unit_of(handle);
        if (unit.gone())
            return int(LIBUSB_ERROR_NO_DEVICE);
        // Bits 5 and 6 give the type and bits 0 to 4 the recipient; for example, 0x21 and 0xA1 are
        // both class requests to an interface. The direction bit is not checked, and the timeout
        // is unused.
        int const type = request_type & (0x03 << 5);
        int const recipient = request_type & 0x1F;
        if (type == LIBUSB_REQUEST_TYPE_STANDARD)
            return standard_request(handle, request, value, data, length);
        // Only class requests to interface 0 reach the unit as DFU requests; every other
        // combination stalls.
        if (type != LIBUSB_REQUEST_TYPE_CLASS || recipient != LIBUSB_RECIPIENT_INTERFACE ||
            index != 0)
            return int(LIBUSB_ERROR_PIPE);
        return unit.request(static_cast<emulated::DfuRequest>(request), value, data, length);
    });
}

} // extern "C"
