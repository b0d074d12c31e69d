/*
 * Does the same descriptor redirection for any stdio stream: the stream's descriptor is
 * duplicated, pointed at a temporary file until destruction and then restored, and text() rereads
 * the whole file each time.
 */
#include "stream_capture.h"

#include <unistd.h>

StreamCapture::StreamCapture(std::FILE* stream) : stream(stream), descriptor(::fileno(stream)) {
    sink.open();
    // Without this flush, text buffered before the redirection would end up in the file.
    std::fflush(stream);
    saved = ::dup(descriptor);
    ::dup2(sink.handle(), descriptor);
}

StreamCapture::~StreamCapture() {
    std::fflush(stream);
    ::dup2(saved, descriptor);
    ::close(saved);
}

QString StreamCapture::text() {
    // Flushes so that everything written so far is in the file; the bytes are decoded with the
    // local 8-bit encoding.
    std::fflush(stream);
    QFile file(sink.fileName());
    file.open(QIODevice::ReadOnly);
    return QString::fromLocal8Bit(file.readAll());
}
