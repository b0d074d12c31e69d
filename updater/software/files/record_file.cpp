#include "record_file.h"

#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString system_error() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

QString const not_regular = QStringLiteral("not a regular file");

// Non-blocking: opening a FIFO would otherwise wait for a reader for ever, deaf to SIGINT and
// SIGTERM. Readable too, to see how the file ends; a file that may only be written is still
// appended to.
int open_for_appending(QByteArray const& native) {
    int const flags = O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK;
    int const descriptor = ::open(native.constData(), O_RDWR | flags, 0644);
    if (descriptor >= 0 || errno != EACCES)
        return descriptor;
    return ::open(native.constData(), O_WRONLY | flags, 0644);
}

// Why open() failed: what is not a regular file is told as such, whatever the call said.
QString open_error(QByteArray const& native) {
    QString const reason = system_error();
    struct stat status {};
    if (::stat(native.constData(), &status) == 0 && !S_ISREG(status.st_mode))
        return not_regular;
    return reason;
}

bool is_regular(int descriptor) {
    struct stat status {};
    return ::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode);
}

bool write_whole(int descriptor, QByteArray const& bytes, ssize_t& written) {
    do
        written = ::write(descriptor, bytes.constData(), size_t(bytes.size()));
    while (written < 0 && errno == EINTR);
    return written == ssize_t(bytes.size());
}

// True when the file has content whose last byte is not a newline. A file opened for writing
// only cannot be looked at and counts as ended.
bool ends_inside_a_line(int descriptor) {
    struct stat status {};
    if (::fstat(descriptor, &status) != 0 || status.st_size == 0)
        return false;
    char last = '\n';
    return ::pread(descriptor, &last, 1, status.st_size - 1) == 1 && last != '\n';
}

// The part of a line that a short write left at the end is cut off again, so that the next line
// does not run on from it. Only when nothing came after it: a line another process appended
// since then stays, and so does the part.
void take_back(int descriptor, ssize_t written) {
    off_t const end = ::lseek(descriptor, 0, SEEK_CUR); // O_APPEND: just past what was written
    struct stat status {};
    if (end < 0 || ::fstat(descriptor, &status) != 0 || status.st_size != end)
        return;
    [[maybe_unused]] int const cut = ::ftruncate(descriptor, end - written);
}

} // namespace

RecordFile::~RecordFile() {
    if (descriptor >= 0)
        ::close(descriptor);
}

bool RecordFile::open(QString const& path) {
    file_path = path;
    last_line_repaired = false;
    QByteArray const native = QFile::encodeName(path);
    descriptor = open_for_appending(native);
    if (descriptor < 0) {
        last_error = open_error(native);
        return false;
    }
    if (!is_regular(descriptor)) {
        last_error = not_regular;
        ::close(descriptor);
        descriptor = -1;
        return false;
    }
    ::fcntl(descriptor, F_SETFL, ::fcntl(descriptor, F_GETFL) & ~O_NONBLOCK);
    return end_last_line();
}

// An earlier run cut off inside a line (a crash) would fuse that part with the next record.
bool RecordFile::end_last_line() {
    if (!ends_inside_a_line(descriptor))
        return true;
    ssize_t written = 0;
    if (!write_whole(descriptor, "\n", written) || ::fsync(descriptor) != 0) {
        last_error = QStringLiteral("its last line is not ended and no newline could be "
                                    "added: %1")
                         .arg(system_error());
        ::close(descriptor);
        descriptor = -1;
        return false;
    }
    last_line_repaired = true;
    return true;
}

// O_APPEND puts each write at the end as one step: a line written in one write() is never
// interleaved with another process's line.
bool RecordFile::append(QByteArray const& line) {
    if (descriptor < 0) {
        last_error = QStringLiteral("not open");
        return false;
    }
    ssize_t written = -1;
    if (!write_whole(descriptor, line, written)) {
        last_error = written < 0 ? system_error() : QStringLiteral("only part of a line written");
        if (written > 0)
            take_back(descriptor, written);
        return false;
    }
    if (::fsync(descriptor) != 0) {
        last_error = system_error();
        return false;
    }
    return true;
}
