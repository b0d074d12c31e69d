// The --record file on its own: what it refuses to open, and that it only ever holds whole lines,
// also after a full disk or an earlier run cut off inside a line.

#include "files/record_file.h"
#include "support/test_files.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <future>
#include <thread>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

QByteArray contents_of(QString const& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A line of exactly `size` bytes, its newline included.
QByteArray line_of(char filler, int size) {
    return QByteArray(size - 1, filler) + '\n';
}

// Opens a FIFO for reading after a while, unless told first that it is no longer needed: an
// open() of the FIFO for writing that waits for a reader then ends, and the test with it.
class LateFifoReader {
public:
    explicit LateFifoReader(QString const& path)
        : waiter([path, told = done.get_future()] {
              if (told.wait_for(3s) == std::future_status::ready)
                  return;
              int const reader = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK);
              if (reader >= 0)
                  ::close(reader);
          }) {}
    ~LateFifoReader() {
        done.set_value();
        waiter.join();
    }
    LateFifoReader(LateFifoReader const&) = delete;
    LateFifoReader& operator=(LateFifoReader const&) = delete;

private:
    std::promise<void> done;
    std::thread waiter;
};

// A small file system of its own that the test can fill, unmounted at the end.
class SmallFileSystem {
public:
    explicit SmallFileSystem(QString const& at) : path(at) {
        mounted =
            ::mount("tmpfs", QFile::encodeName(path).constData(), "tmpfs", 0, "size=64k") == 0;
        if (!mounted)
            failure = QString::fromLocal8Bit(std::strerror(errno));
    }
    ~SmallFileSystem() {
        if (mounted)
            ::umount2(QFile::encodeName(path).constData(), MNT_DETACH);
    }
    SmallFileSystem(SmallFileSystem const&) = delete;
    SmallFileSystem& operator=(SmallFileSystem const&) = delete;

    bool mounted = false;
    QString failure;

private:
    QString path;
};

// Writes into a new file at path until the file system has no room left.
void fill(QString const& path) {
    int const file = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT, 0644);
    QByteArray const block(4096, 'f');
    while (file >= 0 && ::write(file, block.constData(), size_t(block.size())) > 0) {
    }
    if (file >= 0)
        ::close(file);
}

} // namespace

class RecordFileTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

private slots:
    void initTestCase() { QVERIFY(dir.isValid()); }

    // Refused at once with the reason: a FIFO would otherwise hold start-up until a reader
    // came, deaf to Ctrl-C.
    void what_is_not_a_regular_file_is_refused_at_once_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("FIFO without a reader") << "fifo";
        QTest::newRow("folder") << "folder";
        QTest::newRow("device") << "device";
    }
    void what_is_not_a_regular_file_is_refused_at_once() {
        QFETCH(QString, kind);
        QString path = dir.filePath("records-" + kind);
        if (kind == "fifo")
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0644), 0);
        else if (kind == "folder")
            QVERIFY(QDir(dir.path()).mkdir("records-" + kind));
        else
            path = "/dev/null";
        LateFifoReader const reader(path);
        QElapsedTimer clock;
        clock.start();

        RecordFile file;
        bool const opened = file.open(path);

        QVERIFY2(clock.elapsed() < 2000, qPrintable(QString("took %1 ms").arg(clock.elapsed())));
        QVERIFY(!opened);
        QCOMPARE(file.error(), QString("not a regular file"));
        QVERIFY(!file.append("lost\n"));
    }

    // A file that an earlier run left inside a line gets its line ended before the first new
    // one; the caller is told, so that it can say so.
    void last_line_is_ended_before_the_first_new_one_data() {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<bool>("exists");
        QTest::addColumn<QByteArray>("after_open");
        QTest::addColumn<bool>("repaired");
        QTest::newRow("cut off inside a line") << QByteArray("{\"whole\":1}\n{\"cut") << true
                                               << QByteArray("{\"whole\":1}\n{\"cut\n") << true;
        QTest::newRow("one unended line") << QByteArray("x") << true << QByteArray("x\n") << true;
        QTest::newRow("ends with its newline")
            << QByteArray("{\"whole\":1}\n") << true << QByteArray("{\"whole\":1}\n") << false;
        QTest::newRow("empty") << QByteArray() << true << QByteArray() << false;
        QTest::newRow("not there yet") << QByteArray() << false << QByteArray() << false;
    }
    void last_line_is_ended_before_the_first_new_one() {
        QFETCH(QByteArray, before);
        QFETCH(bool, exists);
        QFETCH(QByteArray, after_open);
        QFETCH(bool, repaired);
        QString const path = dir.filePath("ended.jsonl");
        QFile::remove(path);
        if (exists)
            write_file(dir, "ended.jsonl", before);

        RecordFile file;
        QVERIFY2(file.open(path), qPrintable(file.error()));

        QCOMPARE(file.repaired_last_line(), repaired);
        QCOMPARE(contents_of(path), after_open);
        QVERIFY(file.append("new\n"));
        QCOMPARE(contents_of(path), after_open + "new\n");
    }

    // A line that does not fit whole on a full disk is taken back: the next run's line then
    // starts on a line of its own instead of running on from a part.
    void line_that_does_not_fit_is_taken_back() {
        if (::geteuid() != 0)
            QSKIP("mounting a small file system to fill needs root");
        QVERIFY(QDir(dir.path()).mkdir("small"));
        QString const small = dir.filePath("small");
        SmallFileSystem const file_system(small);
        if (!file_system.mounted)
            QSKIP(qPrintable("no small file system to fill: mount failed: " + file_system.failure));
        QString const path = small + "/records.jsonl";
        RecordFile file;
        QVERIFY2(file.open(path), qPrintable(file.error()));
        QByteArray const line = line_of('r', 1000); // four fit in a 4 KiB page, the fifth not
        QVERIFY(file.append(line));
        fill(small + "/filler");

        QByteArray whole_lines = line;
        while (file.append(line))
            whole_lines += line;

        QCOMPARE(file.error(), QString("only part of a line written"));
        QCOMPARE(contents_of(path), whole_lines);
        QVERIFY(QFile::remove(small + "/filler"));
        QVERIFY2(file.append(line), qPrintable(file.error()));
        QCOMPARE(contents_of(path), whole_lines + line);
    }
};

QTEST_GUILESS_MAIN(RecordFileTest)
#include "tst_record_file.moc"
