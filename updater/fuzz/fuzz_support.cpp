/*
 * Provides the helpers the fuzz targets share: a property check that prints and aborts, a Qt
 * message handler that discards every log message, and a copy of libFuzzer's input bytes.
 */
#include "fuzz_support.h"

#include <QtGlobal>

#include <cstdio>
#include <cstdlib>

namespace fuzz {

namespace {
void drop_message(QtMsgType, QMessageLogContext const&, QString const&) {}
} // namespace

void require(bool holds, char const* property, QString const& detail) {
    if (holds)
        return;
    // An empty detail leaves a blank line after the property name.
    std::fprintf(stderr, "\nProperty violated: %s\n%s\n", property, qUtf8Printable(detail));
    std::abort();
}

void silence_messages() {
    // Replaces the process-wide handler, so every later qDebug or qWarning output is dropped.
    qInstallMessageHandler(&drop_message);
}

QByteArray bytes_of(uint8_t const* data, size_t size) {
    // The length is passed explicitly, so zero bytes inside the input are kept.
    return QByteArray(reinterpret_cast<char const*>(data), int(size));
}

} // namespace fuzz
