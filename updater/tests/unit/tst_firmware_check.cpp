// Reading the image back and comparing it: a failure is told as the unit's (its flash differs,
// or it could not be read) or as this computer's (the read-back cannot be stored or read).

#include "dfu/command_result.h"
#include "dfu/firmware_check.h"
#include "support/fake_dfu_util.h"
#include "support/message_log.h"
#include "support/short_command_bounds.h"
#include "support/test_files.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <optional>
#include <sys/resource.h>

namespace {

// Calls DFU::check_FW_on_device with a FakeDfuUtil attached. Each test checks the verdict, exit
// code and cause returned, how many times dfu-util ran, and which lines reach MessageLog. Each
// verdicts row either sets the fake's flash and state so that the unit side or dfu-util's handling
// of the read-back file fails, or makes the check fail on this computer before dfu-util runs. The
// causes of that early failure are a missing or unusable read-back directory, a file size limit,
// or a missing or empty reference. A separate test makes the read-back stay silent until the check
// gives up with the timeout exit code.
QByteArray const image = [] {
    // 8192 bytes, byte i being i * 7 kept to 8 bits, used as both the reference file and the
    // fake's flash.
    QByteArray bytes(8192, '\0');
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i * 7);
    return bytes;
}();

// Verdicts are compared by name so that a failure prints readable words; a value outside the four
// is printed as its number.
QString verdict_name(int verdict) {
    switch (verdict) {
    case DFU::CheckResult::matches:
        return "matches";
    case DFU::CheckResult::differs:
        return "differs";
    case DFU::CheckResult::not_read:
        return "not_read";
    case DFU::CheckResult::host_fault:
        return "host_fault";
    }
    return QString::number(verdict);
}

// While it exists, no file this process writes may grow past limit bytes: a disk that fills up,
// whoever runs the test (root is held to it too). A write past it fails with EFBIG instead of
// raising SIGXFSZ, which would end the test.
class FileSizeLimit {
public:
    // SIGXFSZ is ignored before the limit is lowered; only the soft limit drops, and the hard
    // limit is kept so that the destructor can raise the soft limit back without privileges.
    explicit FileSizeLimit(rlim_t limit) {
        previous_handler = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &previous);
        rlimit const limited{limit, previous.rlim_max};
        setrlimit(RLIMIT_FSIZE, &limited);
    }
    // Restores the limit before the handler, the reverse of the constructor's order, so no write
    // can meet the default SIGXFSZ handler while the limit is still low.
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &previous);
        std::signal(SIGXFSZ, previous_handler);
    }
    // Not copyable, so the previous limit and handler are restored once.
    FileSizeLimit(FileSizeLimit const&) = delete;
    FileSizeLimit& operator=(FileSizeLimit const&) = delete;

private:
    // Filled by getrlimit in the constructor and put back by the destructor.
    rlimit previous{};
    void (*previous_handler)(int) = nullptr;
};

} // namespace

class FirmwareCheckTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

    QString reference_path() const { return dir.filePath("reference.bin"); }

private slots:
    // Written once for all tests: the reference image, an empty image, and a regular file named
    // plain that rows use where a directory is expected.
    void initTestCase() {
        QVERIFY(dir.isValid());
        write_file(dir, "reference.bin", image);
        write_file(dir, "empty.bin", {});
        write_file(dir, "plain", "a file where a directory should be");
    }
    // Each test starts without a read-back, so a leftover cannot pass as one, and the runs == 0
    // check sees only what this row did.
    void init() { QFile::remove(dir.filePath("uploaded_FW.bin")); }

    void verdicts_data() {
        QTest::addColumn<QString>("reference");
        QTest::addColumn<QString>("read_back");
        QTest::addColumn<QStringList>("state"); // "name=content" files of the fake
        QTest::addColumn<QByteArray>("flash");
        QTest::addColumn<int>("size_limit"); // of files this process writes; 0: none
        QTest::addColumn<int>("verdict");
        QTest::addColumn<int>("exit_code");
        QTest::addColumn<QString>("cause");
        QTest::addColumn<int>("runs"); // of dfu-util

        QString const reference = reference_path();
        QString const read_back = dir.filePath("uploaded_FW.bin");
        QString const stored_in = "The read-back cannot be stored in ";
        QString const dfu_util_could_not = "dfu-util could not store the read-back in ";
        QByteArray one_byte_off = image;
        one_byte_off[100] = 'x';
        // Rows where dfu-util runs once against the fake with no file size limit, so the outcome
        // depends on the fake's flash and state.
        auto const unit_side = [&](char const* name, QStringList state, QByteArray flash,
                                   int verdict, int exit_code, QString cause) {
            QTest::newRow(name) << reference << read_back << state << flash << 0 << verdict
                                << exit_code << cause << 1;
        };
        // Rows that must end as host_fault with exit code 0 and without running dfu-util at all.
        auto const before_dfu_util = [&](char const* name, QString reference_file,
                                         QString read_back_file, int size_limit, QString cause) {
            QTest::newRow(name) << reference_file << read_back_file << QStringList() << image
                                << size_limit << int(DFU::CheckResult::host_fault) << 0 << cause
                                << 0;
        };

        // The flash is 512 erased bytes longer than the image and still matches: only the
        // reference's 8192 bytes are compared.
        unit_side("matches", {}, image + QByteArray(512, '\xFF'), DFU::CheckResult::matches, 0, "");
        unit_side("one byte differs", {}, one_byte_off, DFU::CheckResult::differs, 0,
                  "The firmware read back from unit 01 differs from " + reference +
                      ": first differing byte at offset 100");
        // A flash of 8000 bytes gives a shorter read-back, reported with both sizes.
        unit_side("unit holds less", {}, image.left(8000), DFU::CheckResult::differs, 0,
                  "The firmware read back from unit 01 differs from " + reference +
                      ": 8000 bytes read back, 8192 expected");
        unit_side("dfu-util fails", {"read_back_exit=1"}, image, DFU::CheckResult::not_read, 1,
                  "dfu-util could not read the firmware back (exit code 1)");
        // Exit code 74 without a message about the file counts as not_read, while the same code
        // with a file message below is a host fault.
        unit_side("unit gone", {"list="}, image, DFU::CheckResult::not_read, 74,
                  "dfu-util could not read the firmware back (exit code 74)");
        // dfu-util's message about the file is carried into the cause without its final newline,
        // after the read-back's directory.
        unit_side("dfu-util cannot create the file",
                  {"read_back_exit=73", "read_back_message=dfu-util: Cannot open file " +
                                            read_back + " for writing: Permission denied\n"},
                  image, DFU::CheckResult::host_fault, 73,
                  dfu_util_could_not + dir.path() + ": dfu-util: Cannot open file " + read_back +
                      " for writing: Permission denied");
        unit_side("dfu-util cannot write the file",
                  {"read_back_exit=74", "read_back_message=dfu-util: Could not write 2048 bytes "
                                        "to file 3: No space left on device\n"},
                  image, DFU::CheckResult::host_fault, 74,
                  dfu_util_could_not + dir.path() +
                      ": dfu-util: Could not write 2048 bytes to file 3: No space left on device");
        // dfu-util succeeds but leaves no file, which is a host fault with exit code 0.
        unit_side("read-back gone after the read", {"read_back_no_file="}, image,
                  DFU::CheckResult::host_fault, 0,
                  "The read-back in " + dir.path() + " cannot be read: No such file or directory");

        before_dfu_util("read-back directory missing", reference,
                        dir.filePath("missing/uploaded_FW.bin"), 0,
                        stored_in + dir.filePath("missing") + ": No such file or directory");
        before_dfu_util("read-back directory is a file", reference,
                        dir.filePath("plain/uploaded_FW.bin"), 0,
                        stored_in + dir.filePath("plain") + ": Not a directory");
        // A 4096-byte limit is less than the 8192-byte image, so the trial write fails with File
        // too large before dfu-util runs.
        before_dfu_util("no room for the whole read-back", reference, read_back, 4096,
                        stored_in + dir.path() + ": File too large");
        before_dfu_util("carried image missing", dir.filePath("missing.bin"), read_back, 0,
                        "The carried image " + dir.filePath("missing.bin") +
                            " cannot be read: No such file or directory");
        // An empty reference cannot be compared against and gets its own cause.
        before_dfu_util("carried image empty", dir.filePath("empty.bin"), read_back, 0,
                        "The carried image " + dir.filePath("empty.bin") +
                            " cannot be read: it is empty");
    }
    void verdicts() {
        QFETCH(QString, reference);
        QFETCH(QString, read_back);
        QFETCH(QStringList, state);
        QFETCH(QByteArray, flash);
        QFETCH(int, size_limit);
        QFETCH(int, verdict);
        QFETCH(int, exit_code);
        QFETCH(QString, cause);
        QFETCH(int, runs);
        FakeDfuUtil fake;
        fake.attach({"01"});
        fake.set_flash(flash);
        // Each entry is split at its first '=': "read_back_exit=73" becomes name read_back_exit
        // and content 73, and a message may itself contain '='.
        for (QString const& entry : state)
            fake.put(entry.section('=', 0, 0), entry.section('=', 1).toUtf8());
        MessageLog log;

        DFU::CheckResult result;
        {
            // No limit is set when size_limit is 0.
            std::optional<FileSizeLimit> limit;
            if (size_limit > 0)
                limit.emplace(rlim_t(size_limit));
            result = DFU::check_FW_on_device(DFU::DeviceItem{"01"}, reference, read_back);
        }

        QCOMPARE(verdict_name(result.verdict), verdict_name(verdict));
        QCOMPARE(result.exit_code, exit_code);
        QCOMPARE(result.cause, cause);
        QCOMPARE(fake.calls().size(), runs);
        if (runs == 0) // the trial file is not left behind
            QVERIFY(!QFile::exists(read_back));
        // A host fault logs exactly one line made of this prefix and the cause; other verdicts log
        // none.
        QStringList const host_lines =
            log.starting_with("info: Read-back of unit 01 failed on this computer: ");
        if (verdict == DFU::CheckResult::host_fault)
            QCOMPARE(host_lines,
                     QStringList{"info: Read-back of unit 01 failed on this computer: " + cause});
        else
            QVERIFY(host_lines.isEmpty());
        // The cause alone is logged as an info line, and only for differs.
        QCOMPARE(log.contains("info: " + cause), verdict == DFU::CheckResult::differs);
    }

    void read_back_that_goes_silent_is_not_read() {
        FakeDfuUtil fake;
        fake.attach({"01"});
        fake.set_flash(image);
        // The fake sleeps during the upload while ShortCommandBounds shortens the silence bound,
        // so the check gives up with exit_code_timed_out and a cause of 400 ms.
        fake.put("upload_sleep", "30");
        ShortCommandBounds const bounds;

        DFU::CheckResult const result = DFU::check_FW_on_device(
            DFU::DeviceItem{"01"}, reference_path(), dir.filePath("uploaded_FW.bin"));

        QCOMPARE(verdict_name(result.verdict), verdict_name(DFU::CheckResult::not_read));
        QCOMPARE(result.exit_code, DFU::exit_code_timed_out);
        QCOMPARE(result.cause, QString("Reading the firmware back printed nothing for 400 ms"));
    }
};

QTEST_GUILESS_MAIN(FirmwareCheckTest)
#include "tst_firmware_check.moc"
