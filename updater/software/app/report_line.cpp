/*
 * Prints report lines to standard output and error lines to standard error, escaping each byte
 * outside the kept set as `\xHH`. When a write or flush on a stream fails, that stream is marked
 * gone and never written again. The handler set by `when_audience_gone` is then called, once per
 * stream.
 */
#include "report_line.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <utility>

namespace {

std::mutex audience_mutex;
std::function<void()> audience_gone_handler; // guarded by audience_mutex
std::atomic<bool> output_gone{false};
std::atomic<bool> errors_gone{false};

enum class Keep { printable_ascii, ascii_words, all_but_controls };

bool kept(unsigned char byte, Keep keep) {
    // Control bytes are those below 0x20 and 0x7F. `ascii_words` also escapes backslash and space,
    // so "a b" becomes "a\x20b" and a word cannot split or fake an escape.
    bool const control = byte < 0x20 || byte == 0x7F;
    if (keep == Keep::all_but_controls)
        return !control;
    if (keep == Keep::printable_ascii)
        return !control && byte < 0x80;
    return !control && byte < 0x80 && byte != '\\' && byte != ' ';
}

QByteArray escaped(QString const& text, Keep keep) {
    QByteArray result;
    // Works on UTF-8 bytes, so é becomes "\xC3\xA9" under `printable_ascii` but is kept under
    // `all_but_controls`.
    for (char const c : text.toUtf8()) {
        auto const byte = static_cast<unsigned char>(c);
        if (kept(byte, keep))
            result += c;
        else
            result += "\\x" + QByteArray::number(uint(byte), 16).toUpper().rightJustified(2, '0');
    }
    return result;
}

void tell_audience_gone(std::atomic<bool>& stream_gone) {
    // The exchange lets only the first failure on each stream call the handler; stdout and stderr
    // each tell once.
    if (stream_gone.exchange(true))
        return;
    std::function<void()> handler;
    {
        std::lock_guard<std::mutex> const lock(audience_mutex);
        // Copied under the lock and called outside it, so the handler may itself call
        // `when_audience_gone` without deadlock.
        handler = audience_gone_handler;
    }
    if (handler)
        handler();
}

// A stream whose reader has gone is not written again: each write would fail the same way.
void print_line(std::FILE* stream, std::atomic<bool>& stream_gone, QByteArray bytes) {
    if (stream_gone.load())
        return;
    bytes.append('\n');
    bool const written = std::fputs(bytes.constData(), stream) >= 0;
    // The flush runs even when `fputs` failed; either failure marks the stream gone.
    if (std::fflush(stream) != 0 || !written)
        tell_audience_gone(stream_gone);
}

} // namespace

QString printable_word(QString const& text) {
    // Latin-1 is enough because every escaped byte is ASCII.
    return QString::fromLatin1(escaped(text, Keep::ascii_words));
}

void print_report_line(QString const& line) {
    print_line(stdout, output_gone, escaped(line, Keep::printable_ascii));
}

// For people: a folder's name keeps its letters; only control characters are escaped.
void print_error_line(QString const& line) {
    print_line(stderr, errors_gone, escaped(line, Keep::all_but_controls));
}

void when_audience_gone(std::function<void()> handler) {
    std::lock_guard<std::mutex> const lock(audience_mutex);
    audience_gone_handler = std::move(handler);
}
