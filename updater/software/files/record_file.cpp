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

} // namespace

RecordFile::~RecordFile() {
    if (descriptor >= 0)
        ::close(descriptor);
}

bool RecordFile::open(QString const& path) {
    file_path = path;
    QByteArray const native = QFile::encodeName(path);
    descriptor = ::open(native.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (descriptor < 0) {
        last_error = system_error();
        return false;
    }
    struct stat status {};
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        last_error = QStringLiteral("not a regular file");
        ::close(descriptor);
        descriptor = -1;
        return false;
    }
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
    do
        written = ::write(descriptor, line.constData(), size_t(line.size()));
    while (written < 0 && errno == EINTR);
    if (written != ssize_t(line.size())) {
        last_error = written < 0 ? system_error() : QStringLiteral("only part of a line written");
        return false;
    }
    if (::fsync(descriptor) != 0) {
        last_error = system_error();
        return false;
    }
    return true;
}
