/*
 * Keeps the emulated bus as files in a state directory shared by the test and every dfu-util
 * process. Top-level files hold the unit count, the run count, the hold list and the faults for
 * every unit; each unitN directory holds that unit's serial, memories, absence count, events and
 * its own faults. Each value is read from its file when asked, so another process's change shows
 * at the next read. Counters are updated under an flock, and text files are replaced by rename. A
 * one-shot unplug fires in whichever process first removes its file.
 */
#include "state_directory.h"

#include "bus_layout.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <thread>

namespace emulated {

namespace {

constexpr int default_units = 1;
constexpr int default_absent_after_leave = 2;
constexpr std::uint8_t erased = 0xFF;

// Gives nullopt only when the file cannot be opened; a read error just ends the text early.
std::optional<std::string> read_text(std::string const& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return std::nullopt;
    std::string text;
    char buffer[256];
    std::size_t count = 0;
    while ((count = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        text.append(buffer, count);
    std::fclose(file);
    return text;
}

// Written aside and renamed into place, so that a reader in another process never meets a
// half-written file.
void write_text(std::string const& path, std::string const& text) {
    // The aside name carries the process id, so processes writing the same file at once never
    // share an aside file; the last rename wins. On any failure the target keeps its old contents.
    std::string const aside = path + ".new." + std::to_string(::getpid());
    std::FILE* file = std::fopen(aside.c_str(), "wb");
    if (!file)
        return;
    bool const written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    if (std::fclose(file) == 0 && written && std::rename(aside.c_str(), path.c_str()) == 0)
        return;
    std::remove(aside.c_str());
}

// The whitespace-separated words of a file.
std::vector<std::string> words_in(std::string const& path) {
    std::vector<std::string> words;
    // A missing file gives no words.
    std::istringstream text(read_text(path).value_or(std::string()));
    std::string word;
    while (text >> word)
        words.push_back(word);
    return words;
}

// A decimal or 0x-hexadecimal number.
std::optional<long long> number_of(std::string const& word) {
    char* end = nullptr;
    // Base 0 takes decimal, 0x-hexadecimal and also a leading 0 as octal, so "010" is 8. Trailing
    // characters, as in "12ms", mean the word is not a number.
    long long const value = std::strtoll(word.c_str(), &end, 0);
    if (end == word.c_str() || *end != '\0')
        return std::nullopt;
    return value;
}

// The leading numbers of a file, up to its first word that is not one.
std::vector<long long> numbers_in(std::string const& path) {
    std::vector<long long> numbers;
    for (std::string const& word : words_in(path)) {
        std::optional<long long> const value = number_of(word);
        if (!value)
            break;
        numbers.push_back(*value);
    }
    return numbers;
}

// "open", "upload N [ALT]" or "download N".
std::optional<Unplug> unplug_in(std::string const& path) {
    // "upload 3 1" gives upload, 3 blocks, alt 1. A missing or non-numeric block count becomes 0,
    // and a missing alt keeps Unplug's default. "open" keeps the default moment; an empty file or
    // an unknown first word is no fault.
    std::vector<std::string> const words = words_in(path);
    if (words.empty())
        return std::nullopt;
    Unplug unplug;
    if (words[0] == "upload")
        unplug.at = Unplug::At::upload;
    else if (words[0] == "download")
        unplug.at = Unplug::At::download;
    else if (words[0] != "open")
        return std::nullopt;
    if (words.size() > 1)
        unplug.blocks = static_cast<int>(number_of(words[1]).value_or(0));
    if (words.size() > 2)
        if (auto const alt = number_of(words[2]))
            unplug.alt = static_cast<int>(*alt);
    return unplug;
}

std::optional<long long> first_number_in(std::string const& path) {
    std::vector<long long> const numbers = numbers_in(path);
    if (numbers.empty())
        return std::nullopt;
    return numbers.front();
}

std::string trimmed(std::string text) {
    // For example, "  AB12 \n" becomes "AB12". All-whitespace text becomes empty, since erase(0)
    // empties it and the npos from find_first_not_of is clamped to size 0.
    std::size_t const end = text.find_last_not_of(" \t\r\n");
    text.erase(end == std::string::npos ? 0 : end + 1);
    return text.substr(std::min(text.size(), text.find_first_not_of(" \t\r\n")));
}

bool file_exists(std::string const& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

bool is_directory(std::string const& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The faults whose files are in a directory.
Faults faults_in(std::string const& directory) {
    auto const file = [&](char const* name) { return directory + "/" + name; };
    // A fault holds only while its file exists. The two flag faults need just the file; the others
    // take its first number, so a file without a leading number sets nothing. The upload file may
    // add a second number, the alt.
    Faults faults;
    std::vector<long long> const upload = numbers_in(file("upload_fails_after_blocks"));
    if (!upload.empty())
        faults.upload_fails_after_blocks = static_cast<int>(upload[0]);
    if (upload.size() > 1)
        faults.upload_fault_alt = static_cast<int>(upload[1]);
    if (auto const blocks = first_number_in(file("download_fails_after_blocks")))
        faults.download_fails_after_blocks = static_cast<int>(*blocks);
    if (auto const address = first_number_in(file("corrupt_upload_at")))
        faults.corrupt_upload_at = static_cast<std::uint32_t>(*address);
    faults.leave_resets_before_answer = file_exists(file("leave_resets_before_answer"));
    if (auto const delay = first_number_in(file("transfer_delay_ms")))
        faults.transfer_delay_ms = static_cast<int>(*delay);
    if (auto const blocks = first_number_in(file("short_upload_after_blocks")))
        faults.short_upload_after_blocks = static_cast<int>(*blocks);
    faults.unplug = unplug_in(file("unplug"));
    faults.open_refused = file_exists(file("open_refused"));
    return faults;
}

template <typename Value>
void fill_in(std::optional<Value>& own, std::optional<Value> const& everyones) {
    if (!own)
        own = everyones;
}

// Opens a memory file at its full size; bytes the file did not have yet read as erased.
int open_memory(std::string const& path, std::uint32_t size) {
    // Pads with 0xFF up to size and never truncates. For example, a 100-byte flash.bin opened for
    // the 1 MiB flash gets 1048476 bytes of 0xFF, so later offsets lie inside the file. A failed
    // padding write closes the descriptor and returns -1.
    int const fd = ::open(path.c_str(), O_RDWR | O_CREAT, 0644);
    if (fd < 0)
        return -1;
    struct stat info {};
    if (::fstat(fd, &info) == 0 && info.st_size < static_cast<off_t>(size)) {
        std::vector<std::uint8_t> const padding(size - static_cast<std::size_t>(info.st_size),
                                                erased);
        if (::pwrite(fd, padding.data(), padding.size(), info.st_size) !=
            static_cast<ssize_t>(padding.size())) {
            ::close(fd);
            return -1;
        }
    }
    return fd;
}

// Closes the file and tells whether the whole transfer was done.
bool close_after(int fd, ssize_t done, std::uint32_t length) {
    ::close(fd);
    // done is the pread or pwrite result, -1 on error, so a short or failed transfer gives false.
    return done == static_cast<ssize_t>(length);
}

} // namespace

// Blocks until the exclusive lock is held, retrying after a signal interrupts; closing the
// descriptor in the destructor releases the lock. If the file cannot be opened, no lock is held.
FileLock::FileLock(std::string const& path)
    : fd_(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644)) {
    if (fd_ >= 0)
        while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
        }
}

FileLock::~FileLock() {
    if (fd_ >= 0)
        ::close(fd_);
}

// Creates unitN on construction and keeps it if it already exists.
UnitFiles::UnitFiles(std::string const& state_directory, int unit)
    : directory_(state_directory + "/unit" + std::to_string(unit)), unit_(unit) {
    ::mkdir(directory_.c_str(), 0755);
}

std::string UnitFiles::path(char const* name) const {
    return directory_ + "/" + name;
}

std::string UnitFiles::serial() const {
    std::string const serial = trimmed(read_text(path("serial")).value_or(std::string()));
    if (!serial.empty())
        return serial;
    // A missing or blank serial file falls back to a default; for example, unit 3 takes
    // default_serials[2].
    return default_serials[(unit_ - 1) % max_units];
}

bool UnitFiles::detached() const {
    return file_exists(path("detached"));
}

// Only the process that removes the unit's unplug file detaches the unit, so the unplug fires once
// even when runs overlap.
bool UnitFiles::pull() const {
    if (std::remove(path("faults/unplug").c_str()) != 0)
        return false;
    write_text(path("detached"), "unplugged\n");
    return true;
}

// A unit's own fault replaces the one for every unit, field by field. The upload fault moves
// together with its alt, so an own upload fault without an alt does not inherit the shared alt.
// The two flag faults are ORed, so either source sets them. An own unplug is marked
// this_unit_only.
Faults UnitFiles::faults(Faults const& everyones) const {
    Faults own = faults_in(path("faults"));
    if (own.unplug)
        own.unplug->this_unit_only = true;
    if (!own.upload_fails_after_blocks) {
        own.upload_fails_after_blocks = everyones.upload_fails_after_blocks;
        own.upload_fault_alt = everyones.upload_fault_alt;
    }
    fill_in(own.download_fails_after_blocks, everyones.download_fails_after_blocks);
    fill_in(own.corrupt_upload_at, everyones.corrupt_upload_at);
    own.leave_resets_before_answer |= everyones.leave_resets_before_answer;
    fill_in(own.transfer_delay_ms, everyones.transfer_delay_ms);
    fill_in(own.short_upload_after_blocks, everyones.short_upload_after_blocks);
    fill_in(own.unplug, everyones.unplug);
    own.open_refused |= everyones.open_refused;
    return own;
}

// Done under the unit's lock, so two runs enumerating at once take two steps off the count. For
// example, absent_for 2 keeps the unit out of this enumeration and the next; the third finds 0 and
// lists it.
bool UnitFiles::count_down_absence() const {
    FileLock const held = lock();
    long long const absent_for = first_number_in(path("absent_for")).value_or(0);
    if (absent_for <= 0)
        return false;
    set_absent_for(static_cast<int>(absent_for - 1));
    return true;
}

void UnitFiles::set_absent_for(int enumerations) const {
    write_text(path("absent_for"), std::to_string(enumerations) + "\n");
}

bool UnitFiles::read(Region const& region, std::uint32_t address, std::uint8_t* out,
                     std::uint32_t length) const {
    int const fd = open_memory(path(region.file_name), region.size);
    // The address must already lie inside region; the file offset is address - region.start, so
    // 0x1FFF7A00 in OTP reads offset 0x200, the first lock byte.
    return fd >= 0 && close_after(fd, ::pread(fd, out, length, address - region.start), length);
}

bool UnitFiles::write(Region const& region, std::uint32_t address, std::uint8_t const* bytes,
                      std::uint32_t length) const {
    int const fd = open_memory(path(region.file_name), region.size);
    return fd >= 0 && close_after(fd, ::pwrite(fd, bytes, length, address - region.start), length);
}

bool UnitFiles::erase(Region const& region, std::uint32_t address, std::uint32_t length) const {
    std::vector<std::uint8_t> const blank(length, erased);
    return write(region, address, blank.data(), length);
}

// Appends, creating events.log on first use; if the file cannot be opened, the line is lost.
void UnitFiles::log(std::string const& line) const {
    std::FILE* file = std::fopen(path("events.log").c_str(), "ab");
    if (!file)
        return;
    std::fprintf(file, "%s\n", line.c_str());
    std::fclose(file);
}

StateDirectory::StateDirectory(std::string path) : path_(std::move(path)) {}

std::optional<StateDirectory> StateDirectory::from_environment() {
    char const* const path = std::getenv(state_directory_variable);
    if (!path || !is_directory(path))
        return std::nullopt;
    return StateDirectory(path);
}

std::string StateDirectory::file(char const* name) const {
    return path_ + "/" + name;
}

int StateDirectory::attached_units() const {
    long long const units = first_number_in(file("units")).value_or(default_units);
    // With no units file there is one unit. The count is clamped to 0..max_units, so a negative
    // value gives 0 and a larger one gives max_units.
    return static_cast<int>(std::clamp<long long>(units, 0, max_units));
}

int StateDirectory::absent_after_leave() const {
    long long const count =
        first_number_in(file("absent_after_leave")).value_or(default_absent_after_leave);
    // A negative count reads as 0, meaning the unit comes back at once.
    return static_cast<int>(std::max<long long>(count, 0));
}

Faults StateDirectory::faults() const {
    return faults_in(file("faults"));
}

// Whoever removes the fault's file strikes it: one-shot also for runs that go on at once.
bool StateDirectory::pull_units() const {
    if (std::remove(file("faults/unplug").c_str()) != 0)
        return false;
    // Only the count for every unit drops to 0; the units' own files are left alone.
    write_text(file("units"), "0\n");
    return true;
}

// "hold" lists the runs (process ids) that may pass; "held" names the run that waits.
void StateDirectory::wait_while_held(long pid) const {
    std::string const me = std::to_string(pid);
    // Polls every 10 ms while hold exists. A run named in hold goes on at once; any other run
    // rewrites held with its id on each pass. Removing hold releases every waiting run.
    while (file_exists(file("hold"))) {
        std::vector<std::string> const passing = words_in(file("hold"));
        if (std::find(passing.begin(), passing.end(), me) != passing.end())
            return;
        write_text(file("held"), me + "\n");
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void StateDirectory::count_run() const {
    // The lock makes the read and the write one step, so runs started together each count once;
    // for example, 4 becomes 5.
    FileLock const held(file("lock"));
    long long const runs = first_number_in(file("runs")).value_or(0);
    write_text(file("runs"), std::to_string(runs + 1) + "\n");
}

} // namespace emulated
