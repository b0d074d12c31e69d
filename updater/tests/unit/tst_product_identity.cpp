// Product types, the product table, product identities and the OTP record.

#include "device/otp_info.h"
#include "device/products.h"
#include "support/byte_fixtures.h"
#include "support/message_log.h"

#include <QTemporaryDir>
#include <QtTest>

#include <sstream>

using namespace fixtures;

// Tests of the product table lookups, of the ProductInfo value built from a 32-bit word, and of
// the OTP record decoder fed either bytes or a file.
class ProductIdentityTest : public QObject {
    Q_OBJECT

private slots:
    void table_lookups() {
        // The table holds exactly 10 rows, so adding or removing a product changes this count.
        QCOMPARE(int(Device::products.end() - Device::products.begin()), 10);
        // String lookup is exact and case-sensitive: an empty string gives Invalid, "KVAR" gives
        // code 3 and "kvar" falls to Unknown. Byte lookup returns the code itself when it has a
        // row (140) and Unknown when it has none (7). A Type with no row prints as "impossible
        // type".
        QCOMPARE(Device::to_Type(QString()), Device::Invalid);
        QCOMPARE(int(Device::to_Type(QString("KVAR"))), 3);
        QCOMPARE(Device::to_Type(QString("kvar")), Device::Unknown);
        QCOMPARE(int(Device::to_Type(uchar(140))), 140);
        QCOMPARE(Device::to_Type(uchar(7)), Device::Unknown);
        QCOMPARE(Device::to_QString(Device::Type(5)), QString("impossible type"));
        QCOMPARE(Device::to_QString(Device::Type(43)), QString("GRVL"));

        std::ostringstream out;
        // The stream operator writes the same text as to_QString, so two types with a comma
        // between them read "TUVA,impossible type".
        out << Device::Type(30) << "," << Device::Type(5);
        QCOMPARE(out.str(), std::string("TUVA,impossible type"));
        QString line;
        // Type 255 prints as undefined, without quotes. QDebug's default quoting and spacing then
        // add "\"q\" " for the QString, which gives the whole expected line.
        QDebug(&line) << Device::Type(255) << QString("q");
        QCOMPARE(line, QString("undefined \"q\" "));
    }

    void type_predicates() {
        // Invalid and Undefined are the values that are not valid. Unknown is valid but not known,
        // which is how a readable but unlisted code is told apart.
        QVERIFY(!Device::is_valid(Device::Invalid));
        QVERIFY(!Device::is_valid(Device::Undefined));
        QVERIFY(Device::is_valid(Device::Unknown));
        QVERIFY(!Device::is_known(Device::Unknown));
        QVERIFY(Device::is_known(Device::Type(43)));
    }

    void product_info_text_and_names_data() {
        QTest::addColumn<quint32>("raw");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("full_name");
        // The low byte of the word is the type code and the upper three bytes are the extension.
        // So 0xFFFFFF2B is code 0x2B = 43 with extension ff ff ff, and the text leaves that
        // default extension out.
        QTest::newRow("R7") << quint32(0xFFFFFF2B) << "ProductInfo: GRVL (43)"
                            << "R7"
                            << "R7 Vantix";
        // Any other extension makes the text list all four bytes from the low byte up, so
        // 0x00A1FF2B shows as [2b ff a1 00].
        QTest::newRow("other extension bytes")
            << quint32(0x00A1FF2B) << "ProductInfo: GRVL (43) [2b ff a1 00]"
            << "R7"
            << "R7 Vantix";
        // Code 7 has no row, so the type becomes Unknown, shown as 254, and both names read
        // "unknown".
        QTest::newRow("unknown code")
            << quint32(0xFFFFFF07) << "ProductInfo: unknown (254) [07 ff ff ff]"
            << "unknown"
            << "unknown";
        // A product with two full names gets them joined by <br> in product_name_full.
        QTest::newRow("P9, two full names") << quint32(0xFFFFFF8C) << "ProductInfo: QUIL (140)"
                                            << "P9"
                                            << "Brelmor P9 Max<br>Brelmor P9";
    }
    void product_info_text_and_names() {
        QFETCH(quint32, raw);
        QFETCH(QString, text);
        QFETCH(QString, name);
        QFETCH(QString, full_name);
        Device::ProductInfo const info = Device::make_ProductInfo(raw);
        QCOMPARE(QString(info), text);
        QCOMPARE(info.product_name(), name);
        QCOMPARE(info.product_name_full(), full_name);
    }

    void product_info_equality() {
        // Equality ignores raw_type: b has raw_type 35 and still equals a. A change in the top
        // extension byte (0xFE) or in the type code (0x04) makes two values differ.
        Device::ProductInfo a = Device::make_ProductInfo(0xFFFFFF2B);
        Device::ProductInfo b = a;
        b.raw_type = 35;
        QVERIFY(a == b);
        QVERIFY(a != Device::make_ProductInfo(0xFEFFFF2B));
        QVERIFY(a != Device::make_ProductInfo(0xFFFFFF04));
        // A ProductInfo whose type has no row in the table gives an empty product name.
        Device::ProductInfo without_row;
        without_row.type = Device::Type(5);
        QCOMPARE(without_row.product_name(), QString());
    }

    void decodes_otp_data() {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("raw_type");
        QTest::addColumn<bool>("marker_valid");
        QTest::addColumn<bool>("blank");
        QTest::addColumn<QStringList>("messages");

        QStringList const none;
        QStringList const not_used{"info: Device not used, has invalid info in its OTP info."};
        QByteArray const r7 = otp_record(43);
        QByteArray const one_written_byte = otp_block({{100, "\x00"}});

        // Empty data and an erased block both count as blank with no marker. A single written zero
        // byte at offset 100 is enough to make the block not blank.
        QTest::newRow("empty") << QByteArray() << 0 << 0 << false << true << none;
        QTest::newRow("erased") << otp_block({}) << 0 << 0 << false << true << none;
        QTest::newRow("no marker")
            << otp_block({{100, QByteArray(1, '\0')}}) << 0 << 0 << false << false << none;
        // Records are read on 16-byte boundaries within the first 512 bytes: offsets 0, 16, 32, 48
        // and 496 (which ends exactly at 512) are all taken. When several records are present, the
        // last one decides the type.
        QTest::newRow("record at 0") << otp_block({{0, r7}}) << 43 << 43 << true << false << none;
        QTest::newRow("later record wins")
            << otp_block({{0, r7}, {16, otp_record(4)}}) << 4 << 4 << true << false << none;
        QTest::newRow("record at 496")
            << otp_block({{496, r7}}) << 43 << 43 << true << false << none;
        // A marker found anywhere else spoils the whole decode, even with a good record at 0. A
        // partial record at 497, a record appended past byte 512, or (as the row name says)
        // marker-like bytes in a record's extra field all give type 0 with the marker invalid.
        QTest::newRow("marker at 497") << otp_block({{0, r7}, {497, QByteArray(r7.left(15))}}) << 0
                                       << 0 << false << false << none;
        QTest::newRow("marker beyond 512")
            << otp_block({{0, r7}}) + r7 << 0 << 0 << false << false << none;
        QTest::newRow("misaligned marker in the extra bytes")
            << otp_block({{0, otp_record(43, QByteArray(3, '\xFF'),
                                         QByteArray("\x00\x00\x00\x00\x11\x47\x23\x01", 8))}})
            << 0 << 0 << false << false << none;
        // Code 35 is read as 43, in raw_type as well as in type.
        QTest::newRow("code 35 reads as 43")
            << otp_block({{32, otp_record(35)}}) << 43 << 43 << true << false << none;
        // Codes 0 and 255 keep their value in both fields but leave the marker invalid and log
        // that the device is not used. An unlisted code such as 7 keeps 7 only in raw_type, sets
        // type to 0 and logs the unknown type together with the ProductInfo text.
        QTest::newRow("code 0") << otp_block({{0, otp_record(0)}}) << 0 << 0 << false << false
                                << not_used;
        QTest::newRow("code 255") << otp_block({{0, otp_record(255)}}) << 255 << 255 << false
                                  << false << not_used;
        QTest::newRow("unknown code 7")
            << otp_block({{0, otp_record(7)}}) << 0 << 7 << false << false
            << QStringList{"info: Unknown device type according to OTP info,  "
                           "ProductInfo: unknown (254) [07 ff ff ff]"};
        // A short read that ends inside the record: the record is not taken.
        QTest::newRow("record cut short") << r7.left(12) << 0 << 0 << false << false << none;
        // The data need not fill 512 bytes: a lone 16-byte record is taken.
        QTest::newRow("record ends with the data") << r7 << 43 << 43 << true << false << none;
    }
    void decodes_otp() {
        QFETCH(QByteArray, data);
        QFETCH(int, type);
        QFETCH(int, raw_type);
        QFETCH(bool, marker_valid);
        QFETCH(bool, blank);
        QFETCH(QStringList, messages);
        // MessageLog collects what is logged while it lives, so the messages from make_OTP_Info
        // can be compared in order.
        MessageLog log;

        Device::OTP_Info const info = Device::make_OTP_Info(data);

        QCOMPARE(int(info.product_info.type), type);
        QCOMPARE(info.product_info.raw_type, raw_type);
        QCOMPARE(info.marker_valid, marker_valid);
        QCOMPARE(info.blank, blank);
        QCOMPARE(log.lines(), messages);
    }

    void no_record_value_is_complete() {
        // A record at offset 8 is off the 16-byte grid, so none is taken. The result still has
        // defined fields: extra is all zero, the extension is ff ff ff, and the text shows the
        // marker invalid and the type invalid (0).
        QByteArray const misaligned = otp_block({{8, otp_record(43, "\x01\x02\x03")}});
        Device::OTP_Info const info = Device::make_OTP_Info(misaligned);
        QCOMPARE(info.extra, (std::array<uint8_t, 8>{}));
        QCOMPARE(info.product_info.ext, (std::array<uint8_t, 3>{0xFF, 0xFF, 0xFF}));
        QCOMPARE(QString(info),
                 QString("OTP info:\nMarker invalid\nProduct: ProductInfo: invalid (0)\n"));
    }

    void otp_record_fields_and_text() {
        // At offset 48 every field is read. Extension 1 2 3 replaces ff ff ff, the eight extra
        // bytes come through as written, and because the extension is not the default the text
        // lists [03 01 02 03].
        QByteArray const data = otp_block({{48, otp_record(3, "\x01\x02\x03", "ABCDEFGH")}});
        Device::OTP_Info const info = Device::make_OTP_Info(data);
        QCOMPARE(info.product_info.ext, (std::array<uint8_t, 3>{1, 2, 3}));
        QCOMPARE(QByteArray(reinterpret_cast<char const*>(info.extra.data()), 8),
                 QByteArray("ABCDEFGH"));
        QCOMPARE(info.product_name(), QString("Zeno-4"));
        QCOMPARE(
            QString(info),
            QString("OTP info:\nMarker valid\nProduct: ProductInfo: KVAR (3) [03 01 02 03]\n"));
    }

    // The QString overload reads the named file's bytes. A file that cannot be opened gives no
    // marker and, unlike an empty byte array, is not blank.
    void otp_from_file() {
        QTemporaryDir dir;
        QFile file(dir.filePath("uploaded_OTP.bin"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(otp_block({{0, otp_record(43)}}));
        file.close();
        QVERIFY(Device::make_OTP_Info(file.fileName()).marker_valid);

        Device::OTP_Info const missing = Device::make_OTP_Info(dir.filePath("missing.bin"));
        QVERIFY(!missing.marker_valid);
        QVERIFY(!missing.blank);
    }
};

// A guiless main is enough, since nothing in these tests draws.
QTEST_GUILESS_MAIN(ProductIdentityTest)
#include "tst_product_identity.moc"
