// The main window on real X screens (Xvfb) of several sizes and scales: with its frame it lies
// within the screen's available area and its status line is on screen. Skipped where Xvfb cannot
// start. Rows with a window manager (openbox) are skipped where it cannot start. With
// UPDATER_SCREENSHOT_DIR set, each row's screen is saved there.

#include <QMap>
#include <QProcess>
#include <QRect>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// An X server of its own on a free display, ended by its process id.
class Xvfb {
public:
    // Starts the server at construction. Callers must check failure before using display, which
    // stays empty when start fails.
    Xvfb(QSize size, int dpi) { start(size, dpi); }
    // The child is ended only if fork made one; pid stays -1 when Xvfb is missing, no pipe was
    // made or fork failed. waitpid reaps the child, so no zombie remains.
    ~Xvfb() {
        if (pid <= 0)
            return;
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
    }
    // Two copies would both kill and wait for the same pid.
    Xvfb(Xvfb const&) = delete;
    Xvfb& operator=(Xvfb const&) = delete;

    QString display;
    QString failure; // empty once the server reported its display

private:
    void start(QSize size, int dpi) {
        // Without Xvfb on PATH, failure is set and the test skips instead of failing.
        QByteArray const program = QStandardPaths::findExecutable("Xvfb").toLocal8Bit();
        if (program.isEmpty()) {
            failure = "Xvfb is not on PATH";
            return;
        }
        // The pipe carries the display number from the child to the parent. With -displayfd 3,
        // Xvfb picks a free display itself and writes its number to fd 3, where dup2 puts the
        // pipe's write end.
        int fds[2];
        if (::pipe(fds) != 0) {
            failure = QString("no pipe: %1").arg(std::strerror(errno));
            return;
        }
        // For example "1366x768x24": width, height and a depth of 24 bits.
        QByteArray const screen =
            QString("%1x%2x24").arg(size.width()).arg(size.height()).toLatin1();
        QByteArray const dots = QByteArray::number(dpi);
        // _exit(127) runs only if execl fails. The parent then reads end-of-file without a newline
        // and reports no display.
        pid = ::fork();
        if (pid == 0) {
            ::close(fds[0]);
            ::dup2(fds[1], 3); // the server writes its display number there
            ::execl(program.constData(), "Xvfb", "-displayfd", "3", "-screen", "0",
                    screen.constData(), "-dpi", dots.constData(), "-nolisten", "tcp",
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        // The parent has already closed its write end, so a child that exits gives end-of-file at
        // once instead of making poll wait the full time.
        if (pid < 0)
            failure = QString("no fork: %1").arg(std::strerror(errno));
        else
            read_display(fds[0]);
        ::close(fds[0]);
    }

    // The server writes the number once it accepts connections, or ends without it.
    void read_display(int fd) {
        // Reads one byte at a time until a newline. Each poll waits up to start_ms, so the limit
        // applies to the gap before each byte, not to the whole read. "1\n" gives ":1";
        // end-of-file or a read error breaks the loop and leads to failure.
        QByteArray number;
        pollfd ready{fd, POLLIN, 0};
        while (!number.endsWith('\n') && ::poll(&ready, 1, start_ms) > 0) {
            char c;
            if (::read(fd, &c, 1) != 1)
                break;
            number += c;
        }
        if (number.endsWith('\n'))
            display = ":" + number.trimmed();
        else
            failure = "it reported no display within the time";
    }

    static constexpr int start_ms = 15000;
    // Stays -1 until fork; a negative pid means no child to end.
    pid_t pid = -1;
};

// A window manager on the display, which frames windows as a desktop's does: the frame is
// known only once a window is shown. Ended by its process id.
class WindowManager {
public:
    // openbox runs a touch of the ready file as its startup command once it is running. The
    // constructor waits up to 15 s for that file while processing events; otherwise it sets
    // failure to openbox's standard error.
    explicit WindowManager(QString const& display) {
        QString const program = QStandardPaths::findExecutable("openbox");
        if (program.isEmpty()) {
            failure = "openbox is not on PATH";
            return;
        }
        // The ready file lives in a directory of this object's own, so a file left by another row
        // cannot count.
        QString const ready = ready_dir.filePath("ready");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", display);
        process.setProcessEnvironment(env);
        process.start(program, {"--startup", "touch " + ready});
        if (!QTest::qWaitFor([&] { return QFile::exists(ready); }, 15000))
            failure = "openbox did not start: " + process.readAllStandardError();
    }
    // Asks openbox to end, and kills it only if it has not finished within 5 s.
    ~WindowManager() {
        process.terminate();
        if (!process.waitForFinished(5000))
            process.kill(), process.waitForFinished();
    }

    QString failure;

private:
    QTemporaryDir ready_dir;
    QProcess process;
};

// finished is false when the probe ran past its time limit and was killed.
struct ProbeRun {
    bool finished = false;
    int exit_code = -1;
    QString error_output;
    // A line "frame 10 20 665 517" becomes key "frame" with ["10","20","665","517"]. A repeated
    // first word keeps the last line.
    QMap<QString, QStringList> measures; // first word of each line: the rest
};

// Removes the scaling variables inherited from the test's own environment, so only the row's
// environment decides the scale, then adds the row's entries. xcb makes the probe draw on the Xvfb
// display.
ProbeRun run_probe(QString const& display, QString const& row,
                   QMap<QString, QString> const& environment) {
    QProcess probe;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("DISPLAY", display);
    env.remove("QT_SCALE_FACTOR");
    env.remove("QT_FONT_DPI");
    env.remove("QT_AUTO_SCREEN_SCALE_FACTOR");
    env.remove("QT_SCREEN_SCALE_FACTORS");
    for (auto it = environment.begin(); it != environment.end(); ++it)
        env.insert(it.key(), it.value());
    probe.setProcessEnvironment(env);
    // The row's tag goes with spaces as underscores, so "1366x768 96 dpi" becomes
    // "1366x768_96_dpi".
    probe.start(WINDOW_FIT_PROBE, {QString(row).replace(' ', '_')});
    ProbeRun run;
    // After 60 s the probe is killed; finished stays false, and the check in the test fails with
    // the probe's standard error.
    run.finished = probe.waitForFinished(60000);
    if (!run.finished)
        probe.kill(), probe.waitForFinished();
    run.exit_code = probe.exitCode();
    run.error_output = QString::fromLocal8Bit(probe.readAllStandardError());
    // Standard output is read only after the probe ends. Blank lines are skipped.
    for (QString const& line : QString::fromLocal8Bit(probe.readAllStandardOutput()).split('\n')) {
        QStringList words = line.split(' ', Qt::SkipEmptyParts);
        if (!words.isEmpty())
            run.measures.insert(words.takeFirst(), words);
    }
    return run;
}

// A missing measure, or one without exactly four values, gives a null QRect. It is empty, so the
// checks below fail with the where message.
QRect rect_of(ProbeRun const& run, QString const& name) {
    QStringList const v = run.measures.value(name);
    if (v.size() != 4)
        return QRect();
    return QRect(v[0].toInt(), v[1].toInt(), v[2].toInt(), v[3].toInt());
}

// For example "(0,0 1366x768)".
QString text(QRect const& r) {
    return QString("(%1,%2 %3x%4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

using Environment = QMap<QString, QString>;

} // namespace

// Lets the data columns and QFETCH carry Environment values.
Q_DECLARE_METATYPE(Environment)

class WindowFitXvfbTest : public QObject {
    Q_OBJECT

private slots:
    // shrunk is true where the fitted scale must fall below the wanted one. The managed rows
    // repeat three cases under openbox.
    void window_fits_the_screen_data() {
        QTest::addColumn<QSize>("screen");
        QTest::addColumn<int>("dpi");
        QTest::addColumn<Environment>("environment");
        QTest::addColumn<bool>("shrunk");  // below the scale the screen's DPI asks for
        QTest::addColumn<bool>("managed"); // a window manager frames the window once shown

        Environment const twice{{"QT_SCALE_FACTOR", "2"}};
        Environment const font_144{{"QT_FONT_DPI", "144"}};
        QTest::newRow("1600x1000 scale factor 2")
            << QSize(1600, 1000) << 96 << twice << true << false;
        QTest::newRow("1366x768 font dpi 144")
            << QSize(1366, 768) << 96 << font_144 << true << false;
        QTest::newRow("1366x768 96 dpi")
            << QSize(1366, 768) << 96 << Environment() << false << false;
        QTest::newRow("1600x1000 font dpi 192")
            << QSize(1600, 1000) << 96 << Environment{{"QT_FONT_DPI", "192"}} << true << false;
        QTest::newRow("1366x768 font dpi 144, window manager")
            << QSize(1366, 768) << 96 << font_144 << true << true;
        QTest::newRow("1600x1000 scale factor 2, window manager")
            << QSize(1600, 1000) << 96 << twice << true << true;
        QTest::newRow("1366x768 96 dpi, window manager")
            << QSize(1366, 768) << 96 << Environment() << false << true;
    }
    void window_fits_the_screen() {
        QFETCH(QSize, screen);
        QFETCH(int, dpi);
        QFETCH(Environment, environment);
        QFETCH(bool, shrunk);
        QFETCH(bool, managed);

        Xvfb server(screen, dpi);
        if (!server.failure.isEmpty())
            QSKIP(qPrintable("Xvfb cannot start: " + server.failure));
        // The manager lives until the row ends. It is declared after server, so it is destroyed
        // first and openbox ends before its X server.
        std::unique_ptr<WindowManager> manager;
        if (managed) {
            manager = std::make_unique<WindowManager>(server.display);
            if (!manager->failure.isEmpty())
                QSKIP(qPrintable("no window manager to try: " + manager->failure));
            // Makes the probe wait until the frame geometry differs from the window geometry.
            environment.insert("WINDOW_FIT_PROBE_FRAMED", "1");
        }
        ProbeRun const run = run_probe(server.display, QTest::currentDataTag(), environment);
        QVERIFY2(run.finished && run.exit_code == 0, qPrintable(run.error_output));

        QRect const frame = rect_of(run, "frame");
        QRect const available = rect_of(run, "available");
        QRect const whole = rect_of(run, "screen");
        QRect const status = rect_of(run, "status");
        QString const where = QString("frame %1, available %2, status %3")
                                  .arg(text(frame), text(available), text(status));
        // The frame must lie within the available area, and the status text within both the frame
        // and the whole screen.
        QVERIFY2(!frame.isEmpty() && !status.isEmpty(), qPrintable(where));
        QVERIFY2(available.contains(frame), qPrintable(where));
        QVERIFY2(frame.contains(status), qPrintable(where));
        QVERIFY2(whole.contains(status), qPrintable(where));
        QCOMPARE(run.measures.value("status_visible"), QStringList{"1"});

        // The probe prints the wanted scale first, then the fitted one.
        QStringList const scales = run.measures.value("scale");
        QCOMPARE(scales.size(), 2);
        double const wanted = scales[0].toDouble();
        double const fitted = scales[1].toDouble();
        QVERIFY2(fitted <= wanted, qPrintable(scales.join(' ')));
        QCOMPARE(fitted < wanted, shrunk);
        // The 665x517 window is centred across the available width. With an available area of (0,0
        // 1366x768): x = (1366 - 665) / 2 = 350 by integer division, and y = 50.
        if (!shrunk) // as designed: top centre, 50 pixels down
            QCOMPARE(rect_of(run, "window"), QRect(available.x() + (available.width() - 665) / 2,
                                                   available.y() + 50, 665, 517));
    }
};

// The test process itself needs no display; only the probe opens one.
QTEST_GUILESS_MAIN(WindowFitXvfbTest)
#include "tst_window_fit_xvfb.moc"
