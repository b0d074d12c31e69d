// Fuzzes the reader of "dfu-util -l" listings with any text. Besides surviving, the result must
// keep its own invariants and agree with a plain reading of the listing rules written here
// without regular expressions.

#include "dfu/dfu_util_parser.h"
#include "fuzz_support.h"

#include <QStringList>

#include <optional>
#include <vector>

using fuzz::require;

namespace {

using Serials = std::vector<QString>;

// Only lines that begin with exactly this text are candidate lines. Whatever follows it is free,
// so one unit can give several candidate lines.
QString const candidate_prefix = QStringLiteral("Found DFU: [0483:df11] ver=2200");
QString const serial_key = QStringLiteral("serial=\"");
// status_for gives one_dfu_device only when exactly this many candidate lines named a single
// serial. One serial on any other number of candidate lines reads as invalid_dfu_device.
constexpr int lines_per_unit = 4;

// The test is on the UTF-16 code unit, so only ASCII digits and letters a to f pass, in either
// case.
bool is_hex_digit(QChar c) {
    ushort const u = c.unicode();
    return (u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F');
}

bool is_hex_text(QString const& text) {
    for (QChar const c : text)
        if (!is_hex_digit(c))
            return false;
    // An empty text passes the loop unchanged, so this makes "" count as not hexadecimal.
    return !text.isEmpty();
}

// The first `serial="` that is followed by hexadecimal digits and a closing quote; usable when
// there are at most 64 of them, as a boot loader reports.
std::optional<QString> serial_of(QString const& line) {
    // Searching again from at + 1 lets a later key be tried when an earlier one has no digits or
    // no closing quote: `serial="zz" serial="1A"` gives "1A". The first key that does close ends
    // the search, so 65 digits before a quote give nullopt even if a good serial follows.
    for (int at = line.indexOf(serial_key); at >= 0; at = line.indexOf(serial_key, at + 1)) {
        int const first = at + serial_key.size();
        int end = first;
        while (end < line.size() && is_hex_digit(line[end]))
            ++end;
        // end > first rejects `serial=""`, and end < line.size() rejects a line that stops inside
        // the digits.
        if (end > first && end < line.size() && line[end] == QLatin1Char('"'))
            return end - first <= 64 ? std::optional<QString>(line.mid(first, end - first))
                                     : std::nullopt;
    }
    return std::nullopt;
}

struct Reading {
    DfuUtilParser::Status status = DfuUtilParser::no_dfu_device;
    Serials serials;
    int device_count = 0;
    // Stays false when a bad serial stops the reading. serials then still holds the serials read
    // before that line, while device_count stays 0 and status stays no_dfu_device.
    bool ran_to_end = false;
    bool bad_serial = false; // a candidate line without a usable serial
};

// candidate_lines counts every candidate line, repeats included. Four lines all naming "AB" give
// one_dfu_device; three such lines give invalid_dfu_device.
DfuUtilParser::Status status_for(Serials const& serials, int candidate_lines) {
    if (serials.empty())
        return DfuUtilParser::no_dfu_device;
    if (serials.size() > 1)
        return DfuUtilParser::multiple_dfu_devices;
    return candidate_lines == lines_per_unit ? DfuUtilParser::one_dfu_device
                                             : DfuUtilParser::invalid_dfu_device;
}

Reading read_listing(QString const& text) {
    Reading reading;
    int candidate_lines = 0;
    // Lines are split on '\n' only, so a trailing '\r' stays in the line. The prefix still
    // matches, and serial_of ignores any text after the closing quote.
    for (QString const& line : text.split(QLatin1Char('\n'))) {
        if (!line.startsWith(candidate_prefix))
            continue;
        ++candidate_lines;
        std::optional<QString> const serial = serial_of(line);
        if (!serial) {
            reading.bad_serial = true;
            return reading; // an unreadable serial stops the reading: nothing is counted
        }
        // Only neighbouring repeats collapse: A, A, B, A gives [A, B, A], which is three serials
        // and multiple_dfu_devices.
        if (reading.serials.empty() || reading.serials.back() != *serial)
            reading.serials.push_back(*serial);
    }
    reading.ran_to_end = true;
    reading.device_count = int(reading.serials.size());
    reading.status = status_for(reading.serials, candidate_lines);
    return reading;
}

QString describe(DfuUtilParser const& parser) {
    QStringList serials;
    for (QString const& serial : parser.serials)
        serials << serial;
    return QStringLiteral("status %1, device_count %2, serials [%3]")
        .arg(int(parser.status))
        .arg(parser.device_count)
        .arg(serials.join(QLatin1Char(',')));
}

void check_invariants(DfuUtilParser const& parser) {
    QString const state = describe(parser);
    int const serial_count = int(parser.serials.size());
    require(parser.status >= DfuUtilParser::no_dfu_device &&
                parser.status <= DfuUtilParser::multiple_dfu_devices,
            "status is one of the four values", state);
    require(!parser.status_as_string().isEmpty(), "status has a name", state);
    // A device_count of 0 beside a non-empty serial list is allowed, because a bad serial stops
    // the counting after serials were kept.
    require(parser.device_count == 0 || parser.device_count == serial_count,
            "device_count is 0 or the number of serials", state);
    if (parser.status != DfuUtilParser::no_dfu_device)
        require(parser.device_count == serial_count && serial_count > 0,
                "a unit found means the listing was read to the end", state);
    if (parser.status == DfuUtilParser::one_dfu_device ||
        parser.status == DfuUtilParser::invalid_dfu_device)
        require(serial_count == 1, "one or an invalid unit means exactly one serial", state);
    if (parser.status == DfuUtilParser::multiple_dfu_devices)
        require(serial_count >= 2, "multiple units means at least two serials", state);
    for (int i = 0; i < serial_count; ++i) {
        require(is_hex_text(parser.serials[i]), "every serial is non-empty hexadecimal", state);
        // Only neighbours are compared, matching read_listing; equal serials that are not adjacent
        // may both appear.
        require(i == 0 || parser.serials[i] != parser.serials[i - 1],
                "no serial follows an equal one", state);
    }
}

void check_against_reading(DfuUtilParser const& parser, QString const& text) {
    Reading const expected = read_listing(text);
    QString const state = describe(parser);
    if (expected.ran_to_end)
        require(parser.device_count == int(parser.serials.size()),
                "device_count equals the number of serials when the listing was read to the end",
                state);
    require(parser.status == expected.status, "status as the listing rules give it", state);
    require(parser.serials == expected.serials, "serials as the listing rules give them", state);
    require(parser.device_count == expected.device_count,
            "device_count as the listing rules give it", state);
    require(parser.bad_serial == expected.bad_serial,
            "a bad serial is told exactly when a candidate line has no usable one", state);
}

} // namespace

// libFuzzer calls this once before any input, so the message handler stays in place for the whole
// run.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::silence_messages();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
    // dfu-util's output reaches the parser decoded as UTF-8.
    QString const text = QString::fromUtf8(fuzz::bytes_of(data, size));
    // Both checks inspect this one parser. require aborts at the first property that fails, so a
    // broken invariant is reported before any disagreement with the plain reading.
    DfuUtilParser const parser(text);
    check_invariants(parser);
    check_against_reading(parser, text);
    return 0;
}
