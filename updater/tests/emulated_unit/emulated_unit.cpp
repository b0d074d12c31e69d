/*
 * Test-side controls for the emulated units. Each setting is a file under the state directory
 * (units, unitN/serial, flash.bin, otp.bin, faults, hold, runs), which the emulated boot loader of
 * each dfu-util run reads. The constructor starts with one unit and fully erased flash and OTP.
 * environment and apply_to_this_process point a child or this process at the emulated libusb and
 * this directory, and the destructor restores what apply_to_this_process changed.
 */
#include "emulated_unit.h"

#include "bus_layout.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

namespace {

constexpr char const* library_path_variable = "LD_LIBRARY_PATH";
constexpr char const* state_variable = "EMULATED_UNIT_DIR";
// Erased flash reads as 0xFF, so memories are padded with it.
constexpr char erased = char(0xFF);

// Cuts or fills to exactly size: 3 bytes padded to 8 become those 3 followed by five 0xFF; 10
// bytes become their first 8.
QByteArray padded(QByteArray bytes, int size) {
    bytes.truncate(size);
    return bytes + QByteArray(size - bytes.size(), erased);
}

// The emulation directory comes first, so the loader finds its libusb before any other. An empty
// path gets no trailing colon.
QString library_path_with_emulation(QString const& current) {
    QString const emulation = EmulatedUnit::library_directory();
    return current.isEmpty() ? emulation : emulation + QLatin1Char(':') + current;
}

} // namespace

EmulatedUnit::EmulatedUnit() {
    set_units(1);
    set_flash({});
    set_otp({});
}

// Restores only what apply_to_this_process recorded: a saved value is put back, and nullopt,
// meaning the variable was unset before, unsets it again.
EmulatedUnit::~EmulatedUnit() {
    for (auto const& [name, value] : saved_variables) {
        if (value)
            qputenv(name.constData(), *value);
        else
            qunsetenv(name.constData());
    }
}

QString EmulatedUnit::library_directory() {
    return QStringLiteral(EMULATED_LIBUSB_DIR);
}

// Creates unitN on demand, so even the const readers create directories.
QString EmulatedUnit::unit_file(int unit, QString const& name) const {
    QString const unit_directory = QStringLiteral("unit%1").arg(unit);
    QDir(state.path()).mkpath(unit_directory);
    return state.filePath(unit_directory + QLatin1Char('/') + name);
}

// Written aside and renamed into place: a run going on meets the old file or the new one.
void EmulatedUnit::write_file(QString const& path, QByteArray const& bytes) const {
    QDir().mkpath(QFileInfo(path).path());
    QSaveFile file(path);
    // If opening or writing fails, commit is skipped and the old file stays; the caller is not
    // told.
    if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size())
        file.commit();
}

QByteArray EmulatedUnit::read_memory(QString const& path, int size) const {
    QFile file(path);
    // A missing or short file reads as erased up to size.
    return padded(file.open(QIODevice::ReadOnly) ? file.read(size) : QByteArray(), size);
}

void EmulatedUnit::set_units(int count) {
    write_file(state.filePath("units"), QByteArray::number(count) + '\n');
}

void EmulatedUnit::set_attached(int unit, bool attached) {
    if (attached)
        QFile::remove(unit_file(unit, "detached"));
    else
        write_file(unit_file(unit, "detached"), "pulled\n");
}

bool EmulatedUnit::is_attached(int unit) const {
    QFile file(state.filePath("units"));
    // A missing units file counts as one unit; units are numbered from 1, and a detached file
    // hides one.
    int const units = file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toInt() : 1;
    return unit >= 1 && unit <= units && !QFile::exists(unit_file(unit, "detached"));
}

void EmulatedUnit::set_serial(QString const& serial, int unit) {
    write_file(unit_file(unit, "serial"), serial.toLatin1() + '\n');
}

QString EmulatedUnit::serial(int unit) const {
    QFile file(unit_file(unit, "serial"));
    if (file.open(QIODevice::ReadOnly))
        return QString::fromLatin1(file.readAll()).trimmed();
    // Without a serial file, the default list is used, wrapping after max_units: unit 9 gets the
    // first default serial.
    return QString::fromLatin1(emulated::default_serials[(unit - 1) % emulated::max_units]);
}

void EmulatedUnit::set_flash(QByteArray const& image, int unit) {
    write_file(unit_file(unit, "flash.bin"), padded(image, flash_size));
}

QByteArray EmulatedUnit::flash(int unit) const {
    return read_memory(unit_file(unit, "flash.bin"), flash_size);
}

void EmulatedUnit::set_otp(QByteArray const& bytes, int unit) {
    write_file(unit_file(unit, "otp.bin"), padded(bytes, otp_size));
}

QByteArray EmulatedUnit::otp(int unit) const {
    return read_memory(unit_file(unit, "otp.bin"), otp_size);
}

void EmulatedUnit::set_absent_after_leave(int enumerations) {
    write_file(state.filePath("absent_after_leave"), QByteArray::number(enumerations) + '\n');
}

int EmulatedUnit::absent_for(int unit) const {
    QFile file(unit_file(unit, "absent_for"));
    // 0 when no count was written.
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toInt() : 0;
}

QStringList EmulatedUnit::events(int unit) const {
    QFile file(unit_file(unit, "events.log"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // One event per line; empty lines are skipped, and a missing log gives an empty list.
    return QString::fromLatin1(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

void EmulatedUnit::clear_events(int unit) {
    QFile::remove(unit_file(unit, "events.log"));
}

// faults/ for every unit, unitN/faults/ for unit N.
QString EmulatedUnit::fault_file(char const* name, int unit) const {
    QString const faults = QStringLiteral("faults/") + QLatin1String(name);
    // all_units selects the shared faults directory; any other value selects that unit's own.
    return unit == all_units ? state.filePath(faults) : unit_file(unit, faults);
}

// The file holds the block count and, for alt >= 0, the alt, as in "5 1"; a negative alt writes
// none.
void EmulatedUnit::fail_uploads_after(int blocks, int alt, int unit) {
    QByteArray text = QByteArray::number(blocks);
    if (alt >= 0)
        text += ' ' + QByteArray::number(alt);
    write_file(fault_file("upload_fails_after_blocks", unit), text + '\n');
}

void EmulatedUnit::fail_downloads_after(int blocks, int unit) {
    write_file(fault_file("download_fails_after_blocks", unit), QByteArray::number(blocks) + '\n');
}

void EmulatedUnit::corrupt_upload_at(quint32 address, int unit) {
    // Written as lower-case hexadecimal with a 0x prefix, as in "0x8000805".
    write_file(fault_file("corrupt_upload_at", unit),
               "0x" + QByteArray::number(address, 16) + '\n');
}

void EmulatedUnit::reset_before_leave_answer(int unit) {
    write_file(fault_file("leave_resets_before_answer", unit), "1\n");
}

void EmulatedUnit::delay_transfers(int milliseconds, int unit) {
    write_file(fault_file("transfer_delay_ms", unit), QByteArray::number(milliseconds) + '\n');
}

void EmulatedUnit::shorten_uploads_after(int blocks, int unit) {
    write_file(fault_file("short_upload_after_blocks", unit), QByteArray::number(blocks) + '\n');
}

// One unplug file per scope holds where it strikes: "open", "upload N [alt]" or "download N". Each
// of these calls overwrites the previous one.
void EmulatedUnit::unplug_when_opened(int unit) {
    write_file(fault_file("unplug", unit), "open\n");
}

void EmulatedUnit::unplug_during_upload(int blocks, int alt, int unit) {
    QByteArray text = "upload " + QByteArray::number(blocks);
    if (alt >= 0)
        text += ' ' + QByteArray::number(alt);
    write_file(fault_file("unplug", unit), text + '\n');
}

void EmulatedUnit::unplug_during_download(int blocks, int unit) {
    write_file(fault_file("unplug", unit), "download " + QByteArray::number(blocks) + '\n');
}

bool EmulatedUnit::unplug_pending(int unit) const {
    return QFile::exists(fault_file("unplug", unit));
}

// Clears the name of the last held run and creates an empty hold file, whose lines later list the
// runs let pass.
void EmulatedUnit::hold() {
    QFile::remove(state.filePath("held"));
    write_file(state.filePath("hold"), {});
}

// A run that was let pass may still have named itself once more: it is not waiting.
qint64 EmulatedUnit::held_run() const {
    QFile held(state.filePath("held"));
    QFile hold(state.filePath("hold"));
    if (!held.open(QIODevice::ReadOnly) || !hold.open(QIODevice::ReadOnly))
        return 0;
    QByteArray const run = held.readAll().trimmed();
    return hold.readAll().split('\n').contains(run) ? 0 : run.toLongLong();
}

void EmulatedUnit::pass(qint64 run) {
    // Appended rather than rewritten, so runs passed earlier stay passed.
    QFile hold(state.filePath("hold"));
    if (hold.open(QIODevice::Append))
        hold.write(QByteArray::number(run) + '\n');
}

void EmulatedUnit::release() {
    // Without a hold file, runs are no longer held.
    QFile::remove(state.filePath("hold"));
}

int EmulatedUnit::runs() const {
    QFile file(state.filePath("runs"));
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toInt() : 0;
}

void EmulatedUnit::refuse_open(int unit) {
    write_file(fault_file("open_refused", unit), "1\n");
}

void EmulatedUnit::clear_faults(int unit) {
    // For one unit, only its faults directory goes. For all_units, the shared directory goes, and
    // then that of each unit from 1 to max_units.
    if (unit != all_units) {
        QDir(state.filePath(QStringLiteral("unit%1/faults").arg(unit))).removeRecursively();
        return;
    }
    QDir(state.filePath("faults")).removeRecursively();
    for (int each = 1; each <= max_units; ++each)
        clear_faults(each);
}

// Works on base, which was passed by value, and returns it with the emulation directory put in
// front of the library path and the state directory named.
QProcessEnvironment EmulatedUnit::environment(QProcessEnvironment base) const {
    base.insert(library_path_variable,
                library_path_with_emulation(base.value(library_path_variable)));
    base.insert(state_variable, state.path());
    return base;
}

void EmulatedUnit::apply_to_this_process() {
    for (char const* name : {library_path_variable, state_variable}) {
        // Saves each variable's value, or that it was unset, only on the first call, so later
        // calls and the destructor still see the values from before.
        if (saved_variables.count(name) == 0 && qEnvironmentVariableIsSet(name))
            saved_variables[name] = qgetenv(name);
        else if (saved_variables.count(name) == 0)
            saved_variables[name] = std::nullopt;
    }
    // Built from the values before, so that applying twice adds the directory once.
    QByteArray const library_path = saved_variables[library_path_variable].value_or("");
    qputenv(library_path_variable,
            library_path_with_emulation(QString::fromLocal8Bit(library_path)).toLocal8Bit());
    qputenv(state_variable, state.path().toLocal8Bit());
}
