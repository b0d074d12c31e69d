// The firmware information block: decoding, text fields and the text form.

#include "device/fw_info.h"
#include "files/resource_bundles.h"
#include "support/byte_fixtures.h"
#include "support/message_log.h"

#include <QFile>
#include <QtTest>

using namespace fixtures;

namespace {
// Returns a block with the fixture's default fields and only the detail pairs replaced. Decoding
// such a block gives revision "B5" and type 43.
FwBlock with_details(std::vector<std::pair<QByteArray, QByteArray>> details) {
    FwBlock block;
    block.details = std::move(details);
    return block;
}
// The four bytes that close a block. Tests splice them into odd places.
QByteArray end_marker() {
    return QByteArray("\x13\x47\x23\x01", 4);
}
} // namespace

class FwInfoTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { Files::register_resource_bundles(); }

    // The logged index_beg values show that placed's second argument is the block's offset. The
    // fixed part before the pairs is 72 bytes, so nr_of_pair_bytes is index_end − index_beg − 72.
    void decodes_blocks_data() {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("pairs");
        QTest::addColumn<QStringList>("messages");

        QStringList const none;
        QByteArray const no_pairs = with_details({}).bytes();
        QByteArray const two_pairs = with_details({{"Git tag", "fw-B5"}, {"k", "v"}}).bytes();

        // All-0xFF data contains neither marker, so both indices are −1.
        QTest::newRow("blank flash") << QByteArray(2048, '\xFF') << false << "" << 0
                                     << QStringList{"debug: index_beg =  -1 index_end =  -1"};
        QTest::newRow("no end marker") << placed(no_pairs.left(72), 4) << false << "" << 0
                                       << QStringList{"debug: index_beg =  4 index_end =  -1"};
        QTest::newRow("no pairs") << placed(no_pairs, 0) << true << "R7 Vantix" << 0 << none;
        QTest::newRow("two pairs at 428")
            << placed(two_pairs, 428) << true << "R7 Vantix" << 2 << none;
        // Begins at 10 and ends at 10 + 72 + 65 = 147, giving 65 pair bytes, which is not a whole
        // number of 64-byte pairs.
        QTest::newRow("pair bytes not a multiple of 64")
            << placed(no_pairs.left(72) + QByteArray(65, 'x') + end_marker(), 10) << false << ""
            << 0 << QStringList{"debug: index_beg =  10 index_end =  147 nr_of_pair_bytes = 65"};
        // The spliced marker sits at 100 and the block at 100 + 4 + 20 = 124. The first end marker
        // found is therefore before the begin, giving 100 − 124 − 72 = −96.
        QTest::newRow("end marker before begin marker")
            << placed(end_marker() + QByteArray(20, '\0') + no_pairs, 100) << false << "" << 0
            << QStringList{"debug: index_beg =  124 index_end =  100 nr_of_pair_bytes = -96"};
        QTest::newRow("begin marker beyond 1948")
            << placed(no_pairs, 1949, 4096) << false << "" << 0 << none;
        // Two 64-byte pairs after a begin at 1800 put the end marker at 1800 + 72 + 128 = 2000,
        // past 1948.
        QTest::newRow("end marker beyond 1948")
            << placed(with_details({{"a", "b"}, {"c", "d"}}).bytes(), 1800, 4096) << false << ""
            << 0 << none;
        // A begin at 1876 puts the end marker exactly at 1948, the last position accepted.
        QTest::newRow("end marker at 1948")
            << placed(no_pairs, 1948 - 72) << true << "R7 Vantix" << 0 << none;
        QTest::newRow("block fills the data") << two_pairs << true << "R7 Vantix" << 2 << none;
    }
    void decodes_blocks() {
        QFETCH(QByteArray, data);
        QFETCH(bool, valid);
        QFETCH(QString, name);
        QFETCH(int, pairs);
        QFETCH(QStringList, messages);
        MessageLog log;

        Device::FW_Info const info = Device::make_FW_Info(data);

        QCOMPARE(info.valid, valid);
        QCOMPARE(info.name, name);
        QCOMPARE(int(info.details.size()), pairs);
        QCOMPARE(log.lines(), messages);
        // Every valid row carries type 43, shown in the product text.
        if (valid)
            QCOMPARE(QString(info.product_info), QString("ProductInfo: GRVL (43)"));
    }

    // Faults in the fields do not invalidate a block. A name with no NUL reads as empty, an empty
    // key ends the pairs after the first one, and an unknown type keeps its raw number.
    void defects_inside_a_block_keep_it_valid() {
        FwBlock block = with_details({{"one", "1"}, {"", "2"}, {"three", "3"}});
        block.name = QByteArray(32, 'N'); // no NUL: reads as empty
        block.type = 99;
        Device::FW_Info const info = Device::make_FW_Info(placed(block.bytes(), 0));
        QVERIFY(info.valid);
        QCOMPARE(info.name, QString());
        QCOMPARE(info.revision, QString("B5"));
        QCOMPARE(info.details.size(), size_t(1));
        QCOMPARE(info.product_info.type, Device::Unknown);
        QCOMPARE(info.product_info.raw_type, 99);
    }

    // A 32-byte value with no NUL stops reading at the pair before it.
    void unterminated_value_ends_the_pairs() {
        FwBlock const block = with_details({{"one", "1"}, {"two", QByteArray(32, 'v')}});
        QCOMPARE(Device::make_FW_Info(block.bytes()).details.size(), size_t(1));
    }

    // The marker search does not respect fields. The marker inside the name is found first, which
    // places the end before the pairs and makes the block invalid.
    void end_marker_inside_a_field_counts_first() {
        FwBlock block = with_details({});
        block.name = "ab" + end_marker();
        QVERIFY(!Device::make_FW_Info(placed(block.bytes(), 0)).valid);
    }

    // Text runs to the first NUL within 32 bytes, or is empty if there is none. When the data ends
    // sooner, the rest is taken. Positions outside the data give an empty string, and bytes are
    // decoded as UTF-8.
    void get_string_data() {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<int>("pos");
        QTest::addColumn<QString>("text");
        QTest::newRow("padded") << text_field("abc") << 0 << "abc";
        QTest::newRow("text after the NUL ignored")
            << QByteArray("ab\0cd", 5) + QByteArray(27, 'x') << 0 << "ab";
        QTest::newRow("no NUL in 32 bytes") << QByteArray(40, 'x') << 0 << "";
        QTest::newRow("31 bytes and NUL")
            << text_field(QByteArray(31, 'y')) << 0 << QString(31, 'y');
        QTest::newRow("data ends inside the field") << QByteArray("xxtail") << 2 << "tail";
        QTest::newRow("position at the end") << QByteArray("abc") << 3 << "";
        QTest::newRow("position beyond the end") << QByteArray("abc") << 100 << "";
        QTest::newRow("negative position") << QByteArray("abc") << -1 << "";
        QTest::newRow("UTF-8") << text_field("Gr\xC3\xBC\xC3\x9F") << 0
                               << QString::fromUtf8("Grüß");
    }
    void get_string() {
        QFETCH(QByteArray, data);
        QFETCH(int, pos);
        QFETCH(QString, text);
        QCOMPARE(Device::get_string(data, pos), text);
    }

    // Returns the length up to the NUL, or −1 when the first 32 bytes contain none.
    void local_strlen() {
        QCOMPARE(Device::local_strlen(""), 0);
        QCOMPARE(Device::local_strlen(text_field(QByteArray(31, 'z')).constData()), 31);
        QCOMPARE(Device::local_strlen(QByteArray(40, 'z').constData()), -1);
    }

    void text_forms() {
        QCOMPARE(QString(Device::FW_Info()), QString("FW info:\n\tInvalid"));
        Device::FW_Info const info =
            Device::make_FW_Info(with_details({{"Git tag", "fw-B5"}}).bytes());
        // Each detail line pads its key and value to fixed widths.
        QCOMPARE(QString(info), QString("FW info:\n"
                                        "  Type: ProductInfo: GRVL (43)\n"
                                        "  Name: R7 Vantix\n"
                                        "  Rev.: B5\n"
                                        "  Details:\n"
                                        "    Git tag                        : fw-B5"
                                        "                          "));
        // With no pairs, the text ends at the Details header.
        QCOMPARE(QString(Device::make_FW_Info(with_details({}).bytes())).right(10),
                 QString("  Details:"));

        QString line;
        // The QDebug form writes the same text and then quotes the next QString, with QDebug's
        // spaces between items.
        QDebug(&line) << Device::FW_Info() << QString("q");
        QCOMPARE(line, QString("FW info:\n\tInvalid \"q\" "));
    }

    // The image's block lies within its first 2048 bytes, so decoding just those bytes must give
    // the same text as decoding the whole image.
    void carried_image_and_its_first_2048_bytes_agree() {
        QFile file(":resources/firmware.bin");
        QVERIFY(file.open(QIODevice::ReadOnly));
        QByteArray const image = file.readAll();
        Device::FW_Info const whole = Device::make_FW_Info(image);
        Device::FW_Info const head = Device::make_FW_Info(image.left(2048));
        QVERIFY(whole.valid);
        QCOMPARE(QString(head), QString(whole));
        QCOMPARE(whole.revision, QString("B5"));
        QCOMPARE(whole.details.size(), size_t(9));
        QCOMPARE(whole.details.back().first, QString("Firmware compiler version"));
    }

    void missing_file_gives_the_invalid_value() {
        // This overload reads from a path. A file that does not exist gives the invalid value.
        QVERIFY(!Device::make_FW_Info(QString("/nonexistent/firmware.bin")).valid);
    }
};

QTEST_GUILESS_MAIN(FwInfoTest)
#include "tst_fw_info.moc"
