// The carried bundles: extraction into the temporary directory, the carried dfu-util and its
// library, and the generated firmware image in both forms.

#include "dfu/dfu_util.h"
#include "files/files.h"
#include "support/message_log.h"

#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Also reads resource paths starting with ':'; an unopenable file gives empty bytes, which the
// comparisons then reject.
QByteArray read_all(QString const& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Where the named bundle lands in the extraction directory.
QString extracted(QString const& name) {
    return Files::external_dir.filePath(name);
}

// Extracts what a test needs, whether an earlier test did so or not.
bool ensure_extracted(std::vector<Files::ID> const& ids) {
    // Extracts without requiring success, because a file that is already there fails a second
    // extraction; whether each file exists decides the result.
    Files::extract_resources(ids, false);
    for (Files::ID const id : ids)
        if (!QFile::exists(extracted(Files::basename.at(id))))
            return false;
    return true;
}

// Little-endian: the bytes are combined from the highest address down, so 01 02 03 04 gives
// 0x04030201.
quint32 u32_at(QByteArray const& bytes, int pos) {
    quint32 value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | quint8(bytes[pos + i]);
    return value;
}

// Little-endian, so the bytes 00 22 give 0x2200.
quint16 u16_at(QByteArray const& bytes, int pos) {
    return quint16(quint8(bytes[pos]) | quint8(bytes[pos + 1]) << 8);
}

// A 32-byte NUL-padded text field.
QByteArray field_at(QByteArray const& bytes, int pos) {
    // A field with no NUL in its 32 bytes gives the marker text, which matches no expected value.
    QByteArray const field = bytes.mid(pos, 32);
    int const nul = field.indexOf('\0');
    return nul < 0 ? QByteArray("<unterminated>") : field.left(nul);
}

// Plain CRC-32 (as zlib computes it); the DFU suffix stores its complement.
quint32 crc32(QByteArray const& bytes) {
    // Reflected polynomial 0xEDB88320, starting value 0xFFFFFFFF and a final inversion; the test
    // below checks it against the standard check value for "123456789".
    quint32 crc = 0xFFFFFFFF;
    for (char const c : bytes) {
        crc ^= quint8(c);
        for (int bit = 0; bit < 8; ++bit)
            crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320 : crc >> 1;
    }
    return ~crc;
}

// The markers that open and close the information block, expected at 428 and 1076.
QByteArray const begin_marker("\x12\x47\x23\x01", 4);
QByteArray const end_marker("\x13\x47\x23\x01", 4);

// The keys of the detail pairs in block order; each pair is a 32-byte key field followed by a
// 32-byte value field.
QStringList const detail_keys = {"Creation date",  "Creation time",  "Git hash of FW",
                                 "Git hash of PL", "Git hash of IG", "Git hash of PL/IG",
                                 "Git hash of L3", "Git tag",        "Firmware compiler version"};

} // namespace

// The tests share Files::external_dir and whatever earlier tests extracted into it, so each one
// either removes its files first or goes through ensure_extracted.
class CarriedFilesTest : public QObject {
    Q_OBJECT

    QStringList const carried = {"firmware.dfu", "firmware.bin", "dfu-util", "libusb-1.0.so.0"};

private slots:
    // Removes the four files first, so a required extraction cannot fail on files left by earlier
    // tests.
    void extraction_copies_the_four_files_with_the_bundles_bytes() {
        for (QString const& name : carried)
            QFile::remove(extracted(name));
        MessageLog log;
        QVERIFY(Files::extract_resources(
            {Files::desired_FW_dfu, Files::desired_FW_bin, Files::dfu_util, Files::libusb}, true));
        for (QString const& name : carried) {
            QByteArray const bundled = read_all(":resources/" + name);
            QVERIFY2(!bundled.isEmpty(), qPrintable(name));
            QCOMPARE(read_all(extracted(name)), bundled);
            QVERIFY(log.contains("debug: Extracted \"" + name + "\""));
        }
    }

    // The directory holds the firmware and what is read from units: other users may not look in.
    void working_directory_is_private_to_its_owner() {
        // Any group or other permission bit fails the comparison; the owner must at least be able
        // to write.
        QFile::Permissions const others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                          QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
        QFile::Permissions const granted = QFileInfo(Files::external_dir.path()).permissions();
        QCOMPARE(granted & others, QFile::Permissions());
        QVERIFY(granted & QFile::WriteOwner);
    }

    // With required set, files already present fail, and each failure is logged in the order
    // requested.
    void second_extraction_of_a_file_fails() {
        QVERIFY(ensure_extracted({Files::desired_FW_bin, Files::libusb}));
        MessageLog log;
        QVERIFY(!Files::extract_resources({Files::desired_FW_bin, Files::libusb}, true));
        QCOMPARE(log.lines(), QStringList({"info: Failed to extract \"firmware.bin\"",
                                           "info: Failed to extract \"libusb-1.0.so.0\""}));
    }

    // An ID with no basename entry is logged with an empty name.
    void unknown_id_tries_the_empty_name() {
        MessageLog log;
        QVERIFY(!Files::extract_resources({Files::ID(42)}, true));
        QCOMPARE(log.lines(), QStringList{"info: Failed to extract \"\""});
    }

    // With required unset the result is true, even when one ID is unknown.
    void nothing_required_always_succeeds() {
        QVERIFY(Files::extract_resources({Files::ID(42), Files::desired_FW_bin}, false));
    }

    void carried_dfu_util_runs_with_its_own_library() {
        QVERIFY(ensure_extracted({Files::dfu_util, Files::libusb}));
        QString const tool = DFU::dfu_util::full_path();
        QCOMPARE(tool, extracted("dfu-util"));
        // Adds the owner's execute bit, so the tool runs whatever mode extraction gave it.
        QVERIFY(QFile::setPermissions(tool, QFile::permissions(tool) | QFile::ExeOwner));

        QProcess run;
        run.start(tool, {"-V"});
        QVERIFY(run.waitForFinished(10000));
        QCOMPARE(run.exitStatus(), QProcess::NormalExit);
        QCOMPARE(run.exitCode(), 0);
        QVERIFY(run.readAllStandardOutput().startsWith("dfu-util "));

        // ldd must resolve libusb to the extracted copy next to the tool.
        QProcess ldd;
        ldd.start("ldd", {tool});
        QVERIFY(ldd.waitForFinished(10000));
        QString const linked = ldd.readAllStandardOutput();
        QVERIFY2(linked.contains("libusb-1.0.so.0 => " + extracted("libusb-1.0.so.0")),
                 qPrintable(linked));
    }

    void firmware_image_holds_the_information_block() {
        QByteArray const image = read_all(":resources/firmware.bin");
        QCOMPARE(quint32(u32_at(image, 0) & 0xFF000000), quint32(0x20000000)); // stack in SRAM
        QCOMPARE(quint32(u32_at(image, 4) & 0xFF000001), quint32(0x08000001)); // Thumb reset
        // The block runs from 428 to 1076: begin marker, four type bytes at 432, the name at 436,
        // the revision at 468, detail pairs from 500, then the end marker.
        QCOMPARE(image.indexOf(begin_marker), 428);
        QCOMPARE(image.indexOf(end_marker), 1076);
        QCOMPARE(image.mid(432, 4), QByteArray("\x2B\xFF\xFF\xFF", 4));
        QCOMPARE(field_at(image, 436), QByteArray("R7 Vantix"));
        QCOMPARE(field_at(image, 468), QByteArray("B5"));
        // The revision field's padding must be entirely NUL, not merely terminated.
        QCOMPARE(image.mid(468, 32), QByteArray("B5").append(30, '\0'));
        for (int i = 0; i < detail_keys.size(); ++i) {
            // The pairs start 72 bytes into the block (4 marker, 4 type, 32 name, 32 revision), so
            // i = 2 gives 428 + 72 + 128 = 628; nine pairs of 64 bytes end at 1076.
            int const pair = 428 + 72 + 64 * i;
            QCOMPARE(QString(field_at(image, pair)), detail_keys[i]);
            QVERIFY(!field_at(image, pair + 32).isEmpty());
        }
    }

    void dfuse_file_wraps_the_image() {
        QByteArray const dfu = read_all(":resources/firmware.dfu");
        QByteArray const image = read_all(":resources/firmware.bin");
        // The last 16 bytes form the DFU suffix.
        int const suffix = dfu.size() - 16;
        QCOMPARE(dfu.left(6), QByteArray("DfuSe\x01"));
        // The prefix's size field counts every byte before the suffix.
        QCOMPARE(int(u32_at(dfu, 6)), suffix);
        QCOMPARE(int(dfu[10]), 1); // targets
        // The target prefix starts at 11: signature, alternate setting at 17, named flag, a
        // 255-byte name and target size, then the element count at 281; the element's address and
        // size follow at 285 and 289, with its data from 293.
        QCOMPARE(dfu.mid(11, 6), QByteArray("Target"));
        QCOMPARE(int(dfu[17]), 0);                       // alternate setting
        QCOMPARE(int(u32_at(dfu, 11 + 270)), 1);         // elements
        QCOMPARE(u32_at(dfu, 285), quint32(0x08000000)); // element address
        QCOMPARE(int(u32_at(dfu, 289)), image.size());
        QCOMPARE(dfu.mid(293, image.size()), image);
        QCOMPARE(293 + image.size(), suffix);

        // Suffix fields in DFU order: device release, product ID, vendor ID, DFU version, then the
        // signature with the suffix length 16, then the CRC.
        QCOMPARE(u16_at(dfu, suffix), quint16(0x2200));
        QCOMPARE(u16_at(dfu, suffix + 2), quint16(0xDF11));
        QCOMPARE(u16_at(dfu, suffix + 4), quint16(0x0483));
        QCOMPARE(u16_at(dfu, suffix + 6), quint16(0x011A));
        QCOMPARE(dfu.mid(suffix + 8, 4), QByteArray("UFD\x10"));
        // Checks the local CRC against its standard check value before relying on it.
        QCOMPARE(crc32("123456789"), quint32(0xCBF43926));
        // The stored field is the complement of plain CRC-32 over every byte before it.
        QCOMPARE(~u32_at(dfu, suffix + 12), crc32(dfu.left(suffix + 12)));
    }

    // The carried file writes line feeds directly inside its strings; the JSON reader must keep
    // accepting that.
    void settings_file_parses_with_line_feeds_inside_strings() {
        QJsonParseError error;
        QJsonDocument const doc =
            QJsonDocument::fromJson(read_all(":resources/settings_GUI.json"), &error);
        QCOMPARE(error.error, QJsonParseError::NoError);
        QJsonArray const labels = doc.object()["labels"].toArray();
        QCOMPARE(labels.size(), 32);
        QCOMPARE(doc.object()["circles"].toArray().size(), 1);
        QCOMPARE(labels[2].toObject()["text"].toString(),
                 QString("Follow the steps below\nto upgrade your product."));
    }

    void background_picture_fits_the_window() {
        QImage const picture(":resources/background.jpg");
        QCOMPARE(picture.size(), QSize(665, 517));
    }

    void generator_makes_images_of_other_products() {
        QTemporaryDir dir;
        QProcess make;
        make.start(MAKE_FIRMWARE, {"--type", "4", "--revision", "C12", "--name", "Zeno-5", "--bin",
                                   dir.filePath("z.bin")});
        QVERIFY(make.waitForFinished(10000));
        QCOMPARE(make.exitCode(), 0);
        QByteArray const image = read_all(dir.filePath("z.bin"));
        // A type of 4 appears as a single byte at 432, so the generator writes the type it is
        // given.
        QCOMPARE(int(image[432]), 4);
        QCOMPARE(field_at(image, 436), QByteArray("Zeno-5"));
        QCOMPARE(field_at(image, 468), QByteArray("C12"));
    }

    // A 32-character name leaves no room for the NUL in the 32-byte field, so the generator must
    // fail and write no file.
    void generator_refuses_a_name_that_does_not_fit() {
        QTemporaryDir dir;
        QProcess make;
        make.start(MAKE_FIRMWARE, {"--name", QString(32, 'n'), "--bin", dir.filePath("n.bin")});
        QVERIFY(make.waitForFinished(10000));
        QVERIFY(make.exitCode() != 0);
        QVERIFY(!QFile::exists(dir.filePath("n.bin")));
    }
};

// Runs the slots in declaration order under a QCoreApplication.
QTEST_GUILESS_MAIN(CarriedFilesTest)
#include "tst_carried_files.moc"
