/*
 * Redirects the stdout descriptor into a temporary file while the object lives: the constructor
 * saves a duplicate of the real descriptor and points stdout at the file, lines() reads the file
 * back, and the destructor restores the saved descriptor and closes the duplicate.
 */
#include "stdout_capture.h"

#include <cstdio>
#include <unistd.h>

StdoutCapture::StdoutCapture() {
    file.open();
    // Flushes first, so output buffered before the capture began is not written into the file.
    std::fflush(stdout);
    saved_stdout = ::dup(STDOUT_FILENO);
    ::dup2(file.handle(), STDOUT_FILENO);
}

StdoutCapture::~StdoutCapture() {
    std::fflush(stdout);
    ::dup2(saved_stdout, STDOUT_FILENO);
    ::close(saved_stdout);
}

QStringList StdoutCapture::lines() {
    // Flushes so that text still in stdio's buffer reaches the file, then reads it through a
    // second handle from the start, dropping empty lines.
    std::fflush(stdout);
    QFile reader(file.fileName());
    reader.open(QIODevice::ReadOnly);
    return QString::fromUtf8(reader.readAll()).split('\n', Qt::SkipEmptyParts);
}
