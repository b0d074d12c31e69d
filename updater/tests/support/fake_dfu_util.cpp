/*
 * Points every dfu-util command at the fake script and shares a temporary state directory with it
 * through FAKE_DFU_UTIL_STATE. The test shapes the unit by writing files there, and it reads back
 * calls, pids and flash. The constructor saves the command table and path, and the destructor
 * restores them. The fixture must therefore outlive every command run while it is in place.
 */
#include "fake_dfu_util.h"

#include <QFile>

// The cleared path and the replaced programs hold for the whole process until the destructor runs.
FakeDfuUtil::FakeDfuUtil() : saved_commands(DFU::commands), saved_path(DFU::Command::path) {
    qputenv("FAKE_DFU_UTIL_STATE", state.path().toLocal8Bit());
    DFU::Command::path.clear();
    for (auto& [id, command] : DFU::commands)
        command.program = QStringLiteral(FAKE_DFU_UTIL);
}

FakeDfuUtil::~FakeDfuUtil() {
    DFU::commands = saved_commands;
    DFU::Command::path = saved_path;
}

void FakeDfuUtil::write(QString const& name, QByteArray const& bytes) const {
    QFile file(state.filePath(name));
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(bytes);
}

QString FakeDfuUtil::unit_listing(QString const& serial, int lines) {
    QString text;
    for (int alt = lines - 1; alt >= 0; --alt)
        text += QString("Found DFU: [0483:df11] ver=2200, devnum=9, cfg=1, intf=0, "
                        "path=\"3-2\", alt=%1, name=\"@Internal Flash\", serial=\"%2\"\n")
                    .arg(alt)
                    .arg(serial);
    return text;
}

void FakeDfuUtil::attach(QStringList const& serials) {
    QString listing;
    for (QString const& serial : serials)
        listing += unit_listing(serial);
    // An empty serial list writes an empty listing file, which means no unit.
    write("list", listing.toUtf8());
}

void FakeDfuUtil::set_list_stderr(QString const& text) {
    write("list_stderr", text.toUtf8());
}

void FakeDfuUtil::set_otp(QByteArray const& bytes) {
    write("otp.bin", bytes);
}

void FakeDfuUtil::set_flash(QByteArray const& bytes) {
    write("flash.bin", bytes);
}

QByteArray FakeDfuUtil::flash() const {
    QFile file(state.filePath("flash.bin"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void FakeDfuUtil::set_exit(QString const& name, int code, QByteArray const& message) {
    write(name, QByteArray::number(code));
    // Only otp_exit takes a message; for any other name the message is dropped.
    if (name == "otp_exit")
        write("otp_message", message);
}

void FakeDfuUtil::remove(QString const& name) const {
    QFile::remove(state.filePath(name));
}

// The stale held marker is removed before hold is set, so held() reports only a listing that began
// waiting after this call.
void FakeDfuUtil::hold() {
    QFile::remove(state.filePath("held"));
    write("hold", {});
}

bool FakeDfuUtil::held() const {
    return QFile::exists(state.filePath("held"));
}

void FakeDfuUtil::release() {
    QFile::remove(state.filePath("hold"));
}

QStringList FakeDfuUtil::calls() const {
    QFile file(state.filePath("calls"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // A missing calls file means no runs yet and gives an empty list.
    return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
}

QList<qint64> FakeDfuUtil::pids() const {
    QFile file(state.filePath("pids"));
    QList<qint64> pids;
    // Each line holds one process id; a missing file gives an empty list.
    if (file.open(QIODevice::ReadOnly))
        for (QByteArray const& line : file.readAll().split('\n'))
            if (!line.isEmpty())
                pids << line.toLongLong();
    return pids;
}
