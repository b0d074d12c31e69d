// Reading "dfu-util -l" listings.

#include "dfu/dfu_util_parser.h"
#include "dfu/unit_listing.h"
#include "support/message_log.h"

#include <QFile>
#include <QtTest>

namespace {

// One listing line as dfu-util prints it for a DFU interface.
QString line(QString serial, int alt = 0, QString ids = "0483:df11", QString ver = "2200") {
    // Chained arg() fills the lowest-numbered markers first: the two-argument call fills %1 with
    // the vendor:product pair and %2 with the release, then the alt number fills %3 and the serial
    // fills %4.
    return QString("Found DFU: [%1] ver=%2, devnum=7, cfg=1, intf=0, path=\"1-1.4\", alt=%3, "
                   "name=\"@Internal Flash  /0x08000000/04*016Kg\", serial=\"%4\"\n")
        .arg(ids, ver)
        .arg(alt)
        .arg(serial);
}

// Emits one line per alternate setting, counting down the way dfu-util prints them: four lines
// give alt=3, 2, 1 and 0. A count of zero or less gives empty text.
QString unit(QString serial, int lines = 4) {
    QString text;
    for (int alt = lines - 1; alt >= 0; --alt)
        text += line(serial, alt);
    return text;
}

QString fixture(QString const& name) {
    // An unopenable fixture yields an empty listing, so its rows fail on status instead of being
    // skipped.
    QFile file(QFINDTESTDATA("../fixtures/" + name));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

using Serials = std::vector<QString>;

} // namespace

// Needed so the data table can hold std::vector<QString> through addColumn and QFETCH.
Q_DECLARE_METATYPE(Serials)

class ListingParserTest : public QObject {
    Q_OBJECT

private slots:
    // The rows show the parser's rules: a unit is a run of exactly four lines sharing a serial, a
    // line counts only with ids 0483:df11 and release 2200, and serials are compared
    // case-sensitively.
    void parses_listings_data() {
        QTest::addColumn<QString>("listing");
        QTest::addColumn<QString>("status");
        QTest::addColumn<Serials>("serials");
        QTest::addColumn<int>("device_count");
        QTest::addColumn<bool>("bad_serial"); // a unit is there, but its serial cannot be used

        QString const a = "3276386A3139", b = "0672FF485550";
        QTest::newRow("empty") << QString() << "no_dfu_device" << Serials{} << 0 << false;
        QTest::newRow("captured listing with banner")
            << fixture("dfu_util_list_one_unit.txt") << "one_dfu_device" << Serials{a} << 1
            << false;
        QTest::newRow("one unit") << unit(a) << "one_dfu_device" << Serials{a} << 1 << false;
        QTest::newRow("one unit, carriage returns")
            << unit(a).replace("\n", "\r\n") << "one_dfu_device" << Serials{a} << 1 << false;
        // Too few or too many lines still report the serial and one device, but the status turns
        // invalid.
        QTest::newRow("three lines")
            << unit(a, 3) << "invalid_dfu_device" << Serials{a} << 1 << false;
        QTest::newRow("five lines")
            << unit(a, 5) << "invalid_dfu_device" << Serials{a} << 1 << false;
        QTest::newRow("two units")
            << unit(a) + unit(b) << "multiple_dfu_devices" << Serials{a, b} << 2 << false;
        // Eight consecutive lines of one serial are one run of the wrong length, not two units.
        QTest::newRow("two units, same serial")
            << unit(a) + unit(a) << "invalid_dfu_device" << Serials{a} << 1 << false;
        // A serial returning after another one opens a new run, so three runs count three devices.
        QTest::newRow("A B A") << line(a) + line(b) + line(a) << "multiple_dfu_devices"
                               << Serials{a, b, a} << 3 << false;
        QTest::newRow("serials differing in letter case")
            << unit(a) + unit(a.toLower()) << "multiple_dfu_devices" << Serials{a, a.toLower()} << 2
            << false;
        QTest::newRow("other product")
            << line(a, 0, "0483:5740") << "no_dfu_device" << Serials{} << 0 << false;
        QTest::newRow("other device release")
            << line(a, 0, "0483:df11", "2100") << "no_dfu_device" << Serials{} << 0 << false;
        // A run-time interface line starts with "Found Runtime:", which the parser does not count.
        QTest::newRow("run-time interface") << QString(line(a)).replace("DFU:", "Runtime:")
                                            << "no_dfu_device" << Serials{} << 0 << false;
        // Leading spaces are enough to reject the line: it has to start with "Found".
        QTest::newRow("text before Found")
            << "  " + line(a) << "no_dfu_device" << Serials{} << 0 << false;
        // The bad serial stops reading: the good serial before it stays in serials, yet
        // device_count is 0 and the status says no device.
        QTest::newRow("word as serial after good lines")
            << line(a, 3) + line(a, 2) + line("UNKNOWN", 1) + line(a, 0) << "no_dfu_device"
            << Serials{a} << 0 << true;
        QTest::newRow("empty serial") << line("") << "no_dfu_device" << Serials{} << 0 << true;
        QTest::newRow("serial ending in a non-hexadecimal letter")
            << line("3276386A313G") << "no_dfu_device" << Serials{} << 0 << true;
        QTest::newRow("serial with a space")
            << line("3276386A 3139") << "no_dfu_device" << Serials{} << 0 << true;
        // 64 hexadecimal digits is the longest serial accepted; one more is rejected.
        QTest::newRow("64 digits") << unit(QString(64, 'f')) << "one_dfu_device"
                                   << Serials{QString(64, 'f')} << 1 << false;
        QTest::newRow("65 digits")
            << unit(QString(65, 'f')) << "no_dfu_device" << Serials{} << 0 << true;
        // A comma inside the serial makes it unusable, so nothing from the listing is counted,
        // including the well-formed unit after it.
        QTest::newRow("a comma naming another unit")
            << unit("X," + a) + unit(a) << "no_dfu_device" << Serials{} << 0 << true;
    }
    void parses_listings() {
        QFETCH(QString, listing);
        QFETCH(QString, status);
        QFETCH(Serials, serials);
        QFETCH(int, device_count);
        QFETCH(bool, bad_serial);

        // All parsing happens in the constructor; the test only reads the public results.
        DfuUtilParser const parser(listing);

        QCOMPARE(parser.status_as_string(), status);
        QCOMPARE(parser.serials, serials);
        QCOMPARE(parser.device_count, device_count);
        QCOMPARE(parser.bad_serial, bad_serial);
    }

    // Every unit a station may serve, told apart by bus path and serial number; a serial is
    // taken as printed, whatever it is.
    void lists_every_unit_data() {
        // Each entry is one path and serial pair; the four lines of one unit collapse into a
        // single entry.
        QTest::addColumn<QString>("listing");
        QTest::addColumn<QStringList>("units"); // "path serial"
        QString const a = "3276386A3139", b = "0672FF485550";
        // The same unit for serial b, moved to bus path 1-2.
        QString const other_path = QString(unit(b)).replace("1-1.4", "1-2");
        QTest::newRow("none") << QString() << QStringList();
        QTest::newRow("captured listing with banner")
            << fixture("dfu_util_list_one_unit.txt") << QStringList{"1-1.4 " + a};
        QTest::newRow("one unit, four lines") << unit(a) << QStringList{"1-1.4 " + a};
        QTest::newRow("two units") << unit(a) + other_path << QStringList{"1-1.4 " + a, "1-2 " + b};
        // Identical serials on different paths stay separate entries, unlike in DfuUtilParser,
        // which rejects a repeated serial.
        QTest::newRow("one serial on two paths")
            << unit(a) + QString(unit(a)).replace("1-1.4", "1-2")
            << QStringList{"1-1.4 " + a, "1-2 " + a};
        QTest::newRow("carriage returns")
            << unit(a).replace("\n", "\r\n") << QStringList{"1-1.4 " + a};
        QTest::newRow("a serial with a comma, as printed")
            << unit("X," + a) << QStringList{"1-1.4 X," + a};
        // The serial runs from serial=" to the line's closing quote, embedded quotes included.
        QTest::newRow("a serial with a quote, whole")
            << unit(a + "\" x=\"") << QStringList{"1-1.4 " + a + "\" x=\""};
        // A line without a serial field is still listed, with an empty serial.
        QTest::newRow("no serial field")
            << QString(line(a)).replace("serial=", "s=") << QStringList{"1-1.4 "};
        // The same release and DFU-mode filters as the parser's apply here.
        QTest::newRow("other device release") << line(a, 0, "0483:df11", "2100") << QStringList();
        QTest::newRow("run-time interface")
            << QString(line(a)).replace("DFU:", "Runtime:") << QStringList();
    }
    void lists_every_unit() {
        QFETCH(QString, listing);
        QFETCH(QStringList, units);
        QStringList listed;
        for (DFU::ListedUnit const& unit : DFU::listed_units(listing))
            listed << unit.path + " " + unit.serial;
        QCOMPARE(listed, units);
    }

    void line_without_serial_is_logged_and_ends_reading() {
        MessageLog log;
        // "xyz" is not hexadecimal, so reading stops at this line and "0B" is never reached.
        QString const bad = line("xyz", 1);
        DfuUtilParser const parser(line("0A", 2) + bad + line("0B", 0));
        QCOMPARE(parser.serials, Serials{"0A"});
        // The single debug entry is the rejected line, trimmed, with its quotes escaped and
        // wrapped in quotes.
        QCOMPARE(log.lines(),
                 QStringList{"debug: \"" + bad.trimmed().replace("\"", "\\\"") + "\""});
    }

    void status_names() {
        DfuUtilParser parser("");
        // A status value outside the named ones has no name and maps to an empty string.
        parser.status = DfuUtilParser::Status(7);
        QCOMPARE(parser.status_as_string(), QString());
    }
};

// Runs under QCoreApplication, since parsing needs no widgets.
QTEST_GUILESS_MAIN(ListingParserTest)
#include "tst_listing_parser.moc"
