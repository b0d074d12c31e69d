// The log window: list and error-stream formats, delivery from other threads, the buttons,
// saving, and showing it beside the main window.

#include "gui/log_message_handler.h"
#include "gui/log_window.h"
#include "gui/log_window_dialog.h"
#include "gui/place_beside.h"
#include "gui/process_log_window.h"
#include "support/child_run.h"
#include "support/stream_capture.h"

#include <QApplication>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QThread>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

QString list_text(LogWindow const& window) {
    // The browser's plain text joins its blocks with '\n', so each message appears as its own
    // line.
    return window.dialog->text_browser->toPlainText();
}

// Installs the log window's handler for one test, with this log window as the process's.
class HandlerInstalled {
public:
    explicit HandlerInstalled(LogWindow* window) {
        // Sets the global target before installing the handler, so the first message routed to it
        // finds the window. The destructor restores the previous handler and clears the target so
        // later tests never reach this window.
        logWindow = window;
        previous = qInstallMessageHandler(logWindowMessageHandler);
    }
    ~HandlerInstalled() {
        qInstallMessageHandler(previous);
        logWindow = nullptr;
    }

private:
    QtMessageHandler previous;
};

// Writes count messages through the handler from its own thread, each with a context that
// lives on that thread's stack only during the call.
class Writer : public QThread {
public:
    explicit Writer(int count) : count(count) {}
    void run() override {
        for (int i = 0; i < count; ++i) {
            // These buffers are rebuilt and freed on each iteration, so the handler must take what
            // it needs from the context before it returns. The GUI thread appends the message only
            // later.
            QByteArray const file = QByteArray("worker.cpp");
            QByteArray const function = "void write(" + QByteArray::number(i) + ")";
            QMessageLogContext const context(file.constData(), i, function.constData(), "default");
            logWindowMessageHandler(QtInfoMsg, context, QString("worker %1").arg(i));
        }
    }
    int count;
};

// The expected list lines "worker from" up to "worker to-1".
QStringList worker_lines(int from, int to) {
    QStringList lines;
    for (int i = from; i < to; ++i)
        lines << QString("worker %1").arg(i);
    return lines;
}

// Runs answer on the next modal dialog of type Dialog once it is open, from the dialog's own
// event loop, so that the call that opened it can return.
template <typename Dialog> void when_open(QObject* owner, std::function<void(Dialog*)> answer) {
    // The timer is parented to owner, so it goes away with the test object if no dialog ever
    // opens. It fires every 10 ms inside the modal dialog's own exec loop, because the call that
    // opened the dialog is still blocked.
    auto* poll = new QTimer(owner);
    QObject::connect(poll, &QTimer::timeout, [poll, answer] {
        if (auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget())) {
            // The timer is stopped before answering, because answering closes the dialog and a
            // later tick must not answer another one.
            poll->stop();
            poll->deleteLater();
            answer(dialog);
        }
    });
    poll->start(10);
}

QString read_file(QString const& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return "<unreadable>";
    return QString::fromUtf8(file.readAll());
}

} // namespace

class LogWindowTest : public QObject {
    Q_OBJECT

private slots:
    // The list drops the "Info:" prefix and writes "CRITICAL:", while the stream always uses Qt's
    // type names and appends "(file:line, function)". An empty context shows as "(:0, )".
    void formats_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QByteArray>("function");
        QTest::addColumn<QString>("list");
        QTest::addColumn<QString>("stream");

        QByteArray const none;
        QTest::newRow("debug") << int(QtDebugMsg) << none << none << "Debug: m"
                               << "Debug: m (:0, )\n";
        QTest::newRow("info has no prefix in the list") << int(QtInfoMsg) << none << none << "m"
                                                        << "Info: m (:0, )\n";
        QTest::newRow("warning") << int(QtWarningMsg) << none << none << "Warning: m"
                                 << "Warning: m (:0, )\n";
        QTest::newRow("critical") << int(QtCriticalMsg) << none << none << "CRITICAL: m"
                                  << "Critical: m (:0, )\n";
        QTest::newRow("with file, line and function")
            << int(QtInfoMsg) << QByteArray("main.cpp") << QByteArray("int main()") << "m"
            << "Info: m (main.cpp:7, int main())\n";
    }
    void formats() {
        QFETCH(int, type);
        QFETCH(QByteArray, file);
        QFETCH(QByteArray, function);
        LogWindow window(nullptr);
        QMessageLogContext const context(
            file.isNull() ? nullptr : file.constData(), file.isNull() ? 0 : 7,
            function.isNull() ? nullptr : function.constData(), nullptr);
        // Each message is also written to stderr; capturing it keeps test output quiet and lets
        // the stream format be checked.
        StreamCapture capture(stderr);

        window.outputMessage(QtMsgType(type), context, "m");

        QTEST(list_text(window), "list");
        QTEST(capture.text(), "stream");
    }

    void one_paragraph_per_message_markup_kept() {
        LogWindow window(nullptr);
        StreamCapture capture(stderr);
        window.outputMessage(QtInfoMsg, {}, "first");
        window.outputMessage(QtWarningMsg, {}, "<b>second</b> & more");
        // One block per message, with markup kept as literal text instead of being rendered.
        QCOMPARE(window.dialog->text_browser->document()->blockCount(), 2);
        QCOMPARE(list_text(window), QString("first\nWarning: <b>second</b> & more"));
    }

    // A message of several lines (a command's output) shows as several lines, and is saved so;
    // the next message starts a line of its own.
    void message_of_several_lines_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("msg");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("two lines") << int(QtInfoMsg) << "dfu-util 0.11\nCopyright"
                                   << QStringList{"dfu-util 0.11", "Copyright"};
        QTest::newRow("prefix on the first line only")
            << int(QtWarningMsg) << "a\nb\nc" << QStringList{"Warning: a", "b", "c"};
        QTest::newRow("empty line inside")
            << int(QtInfoMsg) << "a\n\nb" << QStringList{"a", "", "b"};
        QTest::newRow("line break at the end") << int(QtInfoMsg) << "a\n" << QStringList{"a", ""};
        QTest::newRow("quoted, as a command's output is logged")
            << int(QtInfoMsg) << "returned: \"Opening DFU\nNo DFU capable USB device\n\""
            << QStringList{"returned: \"Opening DFU", "No DFU capable USB device", "\""};
    }
    void message_of_several_lines() {
        QFETCH(int, type);
        QFETCH(QString, msg);
        QFETCH(QStringList, lines);
        LogWindow window(nullptr);
        StreamCapture capture(stderr);
        window.outputMessage(QtInfoMsg, {}, "before");
        window.outputMessage(QtMsgType(type), {}, msg);
        window.outputMessage(QtInfoMsg, {}, "after");
        QStringList const expected = QStringList{"before"} + lines + QStringList{"after"};

        // Each line of a multi-line message becomes its own block, and the message after it still
        // starts on a fresh line.
        QCOMPARE(window.dialog->text_browser->document()->blockCount(), expected.size());
        QCOMPARE(list_text(window).split('\n'), expected);
        QTemporaryDir dir;
        QString const path = dir.filePath("log.txt");
        QVERIFY(window.dialog->save_to(path));
        // The saved file holds the same lines joined by '\n', with no trailing line break.
        QCOMPARE(read_file(path), expected.join('\n'));
        QVERIFY(capture.text().contains(msg)); // the error stream keeps the breaks too
    }

    // Without -l nothing is recorded: the list says so in one line, written nowhere else.
    void note_that_nothing_is_recorded() {
        LogWindow window(nullptr);
        StreamCapture capture(stderr);
        // The note goes only into the list: the captured stream must stay empty.
        window.dialog->show_not_recording();
        QCOMPARE(list_text(window),
                 QString("Messages are recorded only when the tool is started with -l "
                         "(--use-log-window)."));
        QCOMPARE(window.dialog->text_browser->document()->blockCount(), 1);
        QCOMPARE(capture.text(), QString());
    }

    void messages_of_the_GUI_thread_appear_at_once() {
        LogWindow window(nullptr);
        StreamCapture capture(stderr);
        {
            HandlerInstalled const installed(&window);
            // Without file or function the context is empty, like a release build. The stream
            // inserts a space between the two parts, hence the double space.
            QMessageLogger().info() << "Download "
                                    << "enabled"; // no context, as in a release build
            // Checked right after the call, without running the event loop: messages from the GUI
            // thread are appended synchronously.
            QCOMPARE(list_text(window), QString("Download  enabled"));
        }
        QCOMPARE(capture.text(), QString("Info: Download  enabled (:0, )\n"));
    }

    void messages_of_another_thread_arrive_in_order_through_the_GUI_thread() {
        LogWindow window(nullptr);
        StreamCapture capture(stderr);
        HandlerInstalled const installed(&window);
        logWindowMessageHandler(QtInfoMsg, {}, "before");
        Writer writer(50);
        writer.start();
        QVERIFY(writer.wait(10000));

        // The worker has finished, yet its messages are not in the list: they are queued to the
        // GUI thread and arrive only when events are processed.
        QCOMPARE(list_text(window), QString("before")); // nothing appended from the worker
        // QTRY_COMPARE spins the event loop until all 50 lines have arrived, in the order written.
        QTRY_COMPARE(list_text(window).split('\n'), QStringList{"before"} + worker_lines(0, 50));
        QString const stream = capture.text();
        // The stream still shows each worker context's file, line and function, although those
        // buffers were freed during the run.
        QVERIFY2(stream.contains("Info: worker 0 (worker.cpp:0, void write(0))\n"),
                 qPrintable(stream));
        QVERIFY(stream.contains("Info: worker 49 (worker.cpp:49, void write(49))\n"));
    }

    // Without a log window, before start-up made one or after it was deleted, a message goes
    // nowhere: not to the error stream, and no stale window is reached.
    void messages_without_a_log_window_are_dropped_data() {
        QTest::addColumn<bool>("window_deleted");
        QTest::newRow("never made") << false;
        QTest::newRow("deleted") << true;
    }
    void messages_without_a_log_window_are_dropped() {
        QFETCH(bool, window_deleted);
        // For "never made", the pointer is null from the start; for "deleted", reset() destroys
        // the window after it was installed.
        auto window = window_deleted ? std::make_unique<LogWindow>(nullptr) : nullptr;
        HandlerInstalled const installed(window.get());
        window.reset();
        StreamCapture capture(stderr);

        logWindowMessageHandler(QtWarningMsg, {}, "nobody listens");
        // Lets any queued delivery run, so a message posted to a destroyed window would surface
        // here.
        QCoreApplication::processEvents();

        // The global target must read null once its window is gone; with no window, nothing goes
        // to stderr either.
        QVERIFY(logWindow.isNull());
        QCOMPARE(capture.text(), QString());
    }

    void fatal_message_ends_the_process_data() {
        QTest::addColumn<QString>("child");
        QTest::addColumn<QString>("line");
        QTest::newRow("GUI thread") << "fatal_in_GUI_thread_child"
                                    << "Fatal: end (:0, )";
        QTest::newRow("worker thread") << "fatal_in_worker_thread_child"
                                       << "Fatal: end of worker (:0, )";
    }
    void fatal_message_ends_the_process() {
        QFETCH(QString, child);
        QFETCH(QString, line);
        // The fatal message aborts a separate child process, so this process survives to check
        // that it crashed and that the fatal line reached its output.
        ChildResult const result = run_child(child);
        QVERIFY(result.crashed);
        QVERIFY2(result.output.contains(line + "\n"), qPrintable(result.output));
    }
    void fatal_in_GUI_thread_child() {
        // The child entry points skip unless started by run_child. They install the handler
        // without restoring it, since the process ends at the fatal message.
        if (!child_mode())
            QSKIP("runs in a child process of fatal_message_ends_the_process");
        LogWindow window(nullptr);
        logWindow = &window;
        qInstallMessageHandler(logWindowMessageHandler);
        QMessageLogger().fatal("end");
    }
    void fatal_in_worker_thread_child() {
        if (!child_mode())
            QSKIP("runs in a child process of fatal_message_ends_the_process");
        LogWindow window(nullptr);
        logWindow = &window;
        qInstallMessageHandler(logWindowMessageHandler);
        // A fatal message from a worker thread must also end the process, not just the thread.
        QThread* worker = QThread::create([] { QMessageLogger().fatal("end of worker"); });
        worker->start();
        worker->wait();
    }

    void dialog_layout() {
        LogWindow window(nullptr);
        LogWindowDialog const* dialog = window.dialog;
        // The title's en dash is written as UTF-8 bytes and decoded with fromUtf8.
        QCOMPARE(dialog->windowTitle(),
                 QString::fromUtf8("Brelmor Firmware Upgrade Tool \xe2\x80\x93 log")); // en dash
        QCOMPARE(dialog->size(), QSize(600, 400));
        // No parent makes the dialog a top-level window of its own. It starts hidden until
        // toggled.
        QCOMPARE(dialog->parent(), nullptr);
        QVERIFY(dialog->isHidden());
        auto const* buttons = dialog->findChild<QHBoxLayout*>();
        // Item 0 of the button row is a stretch with factor 10 that pushes the buttons right; the
        // loop starts at 1 to skip it.
        QCOMPARE(buttons->stretch(0), 10);
        QStringList texts;
        for (int i = 1; i < buttons->count(); ++i)
            texts << qobject_cast<QPushButton*>(buttons->itemAt(i)->widget())->text();
        QCOMPARE(texts, (QStringList{"clear", "save output", "hide log"}));
    }

    void clear_and_hide_buttons() {
        LogWindow window(nullptr);
        StreamCapture capture(stderr);
        window.outputMessage(QtInfoMsg, {}, "line");
        // A null main window shows the dialog where it is, so the hide button has something
        // visible to hide.
        window.toggle_visibility(nullptr);
        QTest::mouseClick(window.dialog->clear_button, Qt::LeftButton);
        QCOMPARE(list_text(window), QString());
        QTest::mouseClick(window.dialog->hide_button, Qt::LeftButton);
        QVERIFY(!window.dialog->isVisible());
    }

    void save_to_a_file_data() {
        QTest::addColumn<bool>("cleared");
        QTest::addColumn<QString>("content");
        QTest::newRow("two messages") << false << "one\nDebug: two";
        QTest::newRow("after clear") << true << "";
    }
    void save_to_a_file() {
        QFETCH(bool, cleared);
        LogWindow window(nullptr);
        StreamCapture capture(stderr);
        window.outputMessage(QtInfoMsg, {}, "one");
        window.outputMessage(QtDebugMsg, {}, "two");
        if (cleared)
            window.dialog->clear_button->click();
        QTemporaryDir dir;
        QString const path = dir.filePath("log.txt");
        // The file is pre-filled with longer content, so a save that did not truncate would leave
        // its tail behind.
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("an older and longer content");
        old.close();

        QVERIFY(window.dialog->save_to(path));
        QTEST(read_file(path), "content");
    }

    void save_to_an_unwritable_place_data() {
        QTest::addColumn<QString>("relative");
        QTest::newRow("missing directory") << "missing/log.txt";
        QTest::newRow("a directory") << "";
    }
    void save_to_an_unwritable_place() {
        QFETCH(QString, relative);
        LogWindow window(nullptr);
        StreamCapture capture(stderr);
        window.outputMessage(QtInfoMsg, {}, "kept");
        QTemporaryDir dir;
        // An empty relative path makes the target the directory itself, which cannot be opened as
        // a file.
        QString const path = relative.isEmpty() ? dir.path() : dir.filePath(relative);

        QVERIFY(!window.dialog->save_to(path));
        // A failed save leaves the list untouched.
        QCOMPARE(list_text(window), QString("kept"));
    }

    void save_asks_for_the_file_data() {
        QTest::addColumn<bool>("answered");
        QTest::newRow("file chosen") << true;
        QTest::newRow("cancelled") << false;
    }
    void save_asks_for_the_file() {
        QFETCH(bool, answered);
        LogWindow window(nullptr);
        StreamCapture capture(stderr);
        window.outputMessage(QtInfoMsg, {}, "saved");
        QTemporaryDir dir;
        QString const path = dir.filePath("chosen.txt");
        QString title, proposed;
        QStringList filters;
        // The answer is read from the dialog while it is open, then the dialog is accepted or
        // rejected, so the blocking save() below can return.
        when_open<QFileDialog>(this, [&](QFileDialog* dialog) {
            title = dialog->windowTitle();
            proposed = dialog->selectedFiles().value(0);
            filters = dialog->nameFilters();
            if (!answered)
                return dialog->reject();
            // Typed, as a user would; selectFile() may lose to the proposed name.
            dialog->findChild<QLineEdit*>("fileNameEdit")->setText(path);
            QMetaObject::invokeMethod(dialog, "accept"); // protected in QFileDialog
        });

        // Blocks in the file dialog's exec loop until the when_open answer closes it.
        window.dialog->save();

        QCOMPARE(title, QString("Save Log Output"));
        QCOMPARE(proposed, QDir::homePath() + "/logfile.txt");
        QCOMPARE(filters, (QStringList{"Text Files (*.txt)", "All Files (*)"}));
        // Cancelling must not create the file.
        QCOMPARE(QFile::exists(path), answered);
        if (answered)
            QCOMPARE(read_file(path), QString("saved"));
    }

    void save_error_box() {
        LogWindow window(nullptr);
        QString title, text;
        QMessageBox::StandardButtons buttons;
        when_open<QMessageBox>(this, [&](QMessageBox* box) {
            title = box->windowTitle();
            text = box->text();
            buttons = box->standardButtons();
            box->accept();
        });
        // Blocks until the polled answer accepts the box; the text embeds the path inside
        // rich-text markup.
        window.dialog->show_save_error("/x/log.txt");
        QCOMPARE(title, QString("Error"));
        QCOMPARE(text, QString("<nobr>File '/x/log.txt'<br/>cannot be opened for writing.<br/><br/>"
                               "The log output could <b>not</b> be saved!</nobr>"));
        QCOMPARE(buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    }

    void placement_beside_the_main_window_data() {
        QTest::addColumn<QRect>("main");
        QTest::addColumn<QSize>("dialog");
        QTest::addColumn<QRect>("screen");
        QTest::addColumn<QPoint>("expected");

        QSize const dialog(600, 400);
        // Available screen areas, minus panels. QRect::right() is x+width-1, so a 1280-wide screen
        // ends at x 1279.
        QRect const full_hd(0, 0, 1920, 1040);
        QRect const small(0, 0, 1280, 984);
        QRect const second(1920, 0, 1280, 984);
        // Beside: the dialog fits between the main window's right edge and the screen's.
        QTest::newRow("fits beside")
            << QRect(100, 60, 400, 300) << dialog << full_hd << QPoint(499, 60);
        // Beside means x = main.right(). Here 100+581-1 = 680, and 680+600-1 = 1279, which is
        // exactly the screen's right edge, so the dialog still fits.
        QTest::newRow("touches the right edge")
            << QRect(100, 60, 581, 300) << dialog << small << QPoint(680, 60);
        // Beside at y 700 would end at 1099, past the bottom at 983, so y is pulled up to 984-400
        // = 584.
        QTest::newRow("off the bottom")
            << QRect(100, 700, 400, 300) << dialog << small << QPoint(499, 584);
        // The beside place is clamped onto the screen's top-left corner.
        QTest::newRow("above and left of the screen")
            << QRect(-500, -50, 300, 200) << dialog << small << QPoint(0, 0);
        // y is clamped to the panel's bottom, 32, instead of the main window's top, 0.
        QTest::newRow("below a panel at the top")
            << QRect(100, 0, 300, 200) << dialog << QRect(0, 32, 1280, 952) << QPoint(399, 32);
        QTest::newRow("second screen, fits")
            << QRect(1950, 100, 300, 200) << dialog << second << QPoint(2249, 100);
        // Below: no room beside, the dialog fits between the main window's bottom and the
        // screen's.
        QTest::newRow("one pixel short of room beside")
            << QRect(100, 60, 582, 300) << dialog << small << QPoint(100, 359);
        // Beside would end at 972+599 = 1571 > 1279. Below takes the main window's left, 307, and
        // its bottom, 60+517-1 = 576, and 576+399 = 975 still fits.
        QTest::newRow("off the right edge")
            << QRect(307, 60, 666, 517) << dialog << small << QPoint(307, 576);
        // Below at y 399, with x 900 clamped to 1280-600 = 680.
        QTest::newRow("below, moved left onto the screen")
            << QRect(900, 100, 380, 300) << dialog << small << QPoint(680, 399);
        QTest::newRow("below, moved right onto the screen")
            << QRect(-200, 100, 1400, 300) << dialog << small << QPoint(0, 399);
        // The main bottom is 100+485-1 = 584, and 584+399 = 983 just fits; one pixel taller forces
        // the over case.
        QTest::newRow("below, touches the bottom edge")
            << QRect(900, 100, 380, 485) << dialog << small << QPoint(680, 584);
        QTest::newRow("second screen, off its right edge")
            << QRect(2400, 100, 600, 400) << dialog << second << QPoint(2400, 499);
        // A dialog wider than the screen is aligned to the screen's left edge, 0.
        QTest::newRow("dialog wider only")
            << QRect(100, 60, 300, 200) << QSize(1400, 300) << small << QPoint(0, 259);
        // Over: room neither beside nor below; kept on screen at the place beside.
        QTest::newRow("one pixel short of room below")
            << QRect(900, 100, 380, 486) << dialog << small << QPoint(680, 100);
        // Over keeps the beside place (x 1199, y 800) and clamps it onto the screen, giving 680
        // and 584.
        QTest::newRow("off the right and the bottom")
            << QRect(900, 800, 300, 100) << dialog << small << QPoint(680, 584);
        QTest::newRow("main window filling the screen")
            << small << dialog << small << QPoint(680, 0);
        // A dialog larger than the screen in both directions is pinned to the screen's top-left.
        QTest::newRow("second screen, dialog larger")
            << QRect(2000, 100, 300, 200) << QSize(1400, 1100) << second << QPoint(1920, 0);
        // Beside and below both fail, so the beside place (399, 60) is clamped to 0, 0.
        QTest::newRow("dialog as large as the screen")
            << QRect(100, 60, 300, 200) << small.size() << small << QPoint(0, 0);
    }
    void placement_beside_the_main_window() {
        QFETCH(QRect, main);
        QFETCH(QSize, dialog);
        QFETCH(QRect, screen);
        QFETCH(QPoint, expected);
        // Only the top-left moves; the result always keeps the dialog's size.
        QCOMPARE(support::place_beside(main, dialog, screen), QRect(expected, dialog));
    }

    void toggling_places_the_dialog_beside_the_main_window() {
        LogWindow window(nullptr);
        QMainWindow main;
        main.setGeometry(20, 60, 200, 150);
        main.show();
        LogWindowDialog* dialog = window.dialog;
        dialog->resize(500, 300);
        QRect const screen = QGuiApplication::primaryScreen()->availableGeometry();
        QString const shown = QString("%1,%2 %3x%4")
                                  .arg(screen.x())
                                  .arg(screen.y())
                                  .arg(screen.width())
                                  .arg(screen.height());
        // The expected geometry assumes no clamping, so the screen must hold 800x600 at the
        // origin. The area is printed on failure.
        QVERIFY2(screen.contains(QRect(0, 0, 800, 600)), qPrintable(shown));

        window.toggle_visibility(&main);
        QVERIFY(dialog->isVisible());
        // Beside: x = 20+200-1 = 219, y = the main window's top.
        QCOMPARE(dialog->geometry(), QRect(20 + 200 - 1, 60, 500, 300));

        window.toggle_visibility(&main);
        QVERIFY(!dialog->isVisible());

        main.move(40, 80);
        // The place is recomputed from the main window's current geometry on each show.
        window.toggle_visibility(&main);
        QCOMPARE(dialog->geometry(),
                 QRect(main.geometry().right(), main.geometry().top(), 500, 300));
        // Toggling while visible hides, even without a main window.
        window.toggle_visibility(nullptr);
        QVERIFY(!dialog->isVisible());
    }

    // Placed on the main window's screen: beside it, below it where the screen's right edge is
    // too near, over it where the bottom edge is too.
    void toggling_places_the_dialog_on_the_main_window_screen_data() {
        QTest::addColumn<QPoint>("from_right_bottom"); // the main window's top-left
        QTest::addColumn<QPoint>("expected_from_right_bottom");
        // Offsets from the screen's bottom-right (R, B), with a 200x150 main window. Beside: x =
        // R-760+199 = R-561, and R-561+499 = R-62 fits.
        QTest::newRow("beside") << QPoint(-760, -500) << QPoint(-561, -500);
        // Beside would reach R+398. Below: y = B-500+149 = B-351, with x clamped to R-499.
        QTest::newRow("below") << QPoint(-300, -500) << QPoint(-499, -351);
        // Below would start at B-51 and overrun the bottom. Over clamps the beside place to R-499
        // and B-299.
        QTest::newRow("over") << QPoint(-300, -200) << QPoint(-499, -299);
    }
    void toggling_places_the_dialog_on_the_main_window_screen() {
        QFETCH(QPoint, from_right_bottom);
        QFETCH(QPoint, expected_from_right_bottom);
        LogWindow window(nullptr);
        QMainWindow main;
        QRect const screen = QGuiApplication::primaryScreen()->availableGeometry();
        QVERIFY(screen.width() >= 800 && screen.height() >= 600);
        // Offsets from the bottom-right put the main window near the edges whatever the screen's
        // size.
        main.setGeometry(QRect(screen.bottomRight() + from_right_bottom, QSize(200, 150)));
        main.show();
        LogWindowDialog* dialog = window.dialog;
        dialog->resize(500, 300);

        window.toggle_visibility(&main);

        QVERIFY(dialog->isVisible());
        QCOMPARE(dialog->geometry(),
                 QRect(screen.bottomRight() + expected_from_right_bottom, QSize(500, 300)));
        QVERIFY(screen.contains(dialog->geometry()));
    }

    void toggling_without_a_main_window_keeps_the_place() {
        LogWindow window(nullptr);
        window.dialog->move(30, 40);
        window.toggle_visibility(nullptr);
        QVERIFY(window.dialog->isVisible());
        QCOMPARE(window.dialog->pos(), QPoint(30, 40));
    }

    void closing_hides_and_keeps_the_list() {
        LogWindow window(nullptr);
        StreamCapture capture(stderr);
        window.outputMessage(QtInfoMsg, {}, "kept");
        window.toggle_visibility(nullptr);
        QSignalSpy rejected(window.dialog, &QDialog::rejected);

        // Closing only hides the dialog: rejected is not emitted, and the list survives the next
        // show.
        QVERIFY(window.dialog->close());
        QVERIFY(!window.dialog->isVisible());
        QCOMPARE(rejected.count(), 0);
        window.toggle_visibility(nullptr);
        QCOMPARE(list_text(window), QString("kept"));
    }

    void key_presses_are_ignored_data() {
        QTest::addColumn<int>("key");
        QTest::newRow("Escape") << int(Qt::Key_Escape);
        QTest::newRow("Return") << int(Qt::Key_Return);
    }
    void key_presses_are_ignored() {
        QFETCH(int, key);
        LogWindow window(nullptr);
        window.toggle_visibility(nullptr);
        QSignalSpy rejected(window.dialog, &QDialog::rejected);
        QSignalSpy accepted(window.dialog, &QDialog::accepted);
        QSignalSpy cleared(window.dialog->clear_button, &QPushButton::clicked);

        // Neither key may close, accept, or press the clear button.
        QTest::keyClick(window.dialog, Qt::Key(key));

        QVERIFY(window.dialog->isVisible());
        QCOMPARE(rejected.count() + accepted.count() + cleared.count(), 0);
    }
};

// QApplication is needed here, since these tests create widgets.
QTEST_MAIN(LogWindowTest)
#include "tst_log_window.moc"
