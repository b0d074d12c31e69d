#include "log_window.h"

#include "log_formats.h"
#include "log_window_dialog.h"
#include "place_beside.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMainWindow>
#include <QScreen>
#include <QThread>

namespace {

// A message with copies of its context fields: the context given to a message handler is only
// valid during the call.
struct CopiedMessage {
    CopiedMessage(QtMsgType type, QMessageLogContext const& context, QString const& msg)
        : type(type), file(context.file), line(context.line), function(context.function),
          category(context.category), msg(msg) {}

    void deliver_to(LogWindowDialog* dialog) const {
        QMessageLogContext const context(file.constData(), line, function.constData(),
                                         category.constData());
        dialog->outputMessage(type, context, msg);
    }

    QtMsgType type;
    QByteArray file;
    int line;
    QByteArray function;
    QByteArray category;
    QString msg;
};

// The screen under the window's centre; for a centre off every screen, the one Qt gives the
// window (the primary screen when it has none).
QScreen* screen_showing(QWidget const* window) {
    if (QScreen* screen = QGuiApplication::screenAt(window->geometry().center()))
        return screen;
    return window->screen();
}

} // namespace

LogWindow::LogWindow(QObject* parent) : QObject(parent), dialog(new LogWindowDialog(nullptr)) {
    // Direct, so that the copy is made while the writer's context is still alive.
    connect(this, &LogWindow::sendMessage, this, &LogWindow::deliver, Qt::DirectConnection);
}

LogWindow::~LogWindow() {
    delete dialog;
}

void LogWindow::outputMessage(QtMsgType type, QMessageLogContext const& context,
                              QString const& msg) {
    emit sendMessage(type, context, msg);
}

void LogWindow::deliver(QtMsgType type, QMessageLogContext const& context, QString const& msg) {
    if (!QCoreApplication::instance()) {
        // Widgets cannot be used once the application object has gone; keep the line at least.
        support::write_error_stream_line(type, context, msg);
        return;
    }
    if (QThread::currentThread() == dialog->thread()) {
        dialog->outputMessage(type, context, msg);
        return;
    }
    // Qt ends the process when the handler returns, before the GUI thread could write it.
    if (type == QtFatalMsg)
        support::write_error_stream_line(type, context, msg);
    CopiedMessage const copy(type, context, msg);
    LogWindowDialog* target = dialog;
    QMetaObject::invokeMethod(
        dialog, [copy, target] { copy.deliver_to(target); }, Qt::QueuedConnection);
}

void LogWindow::toggle_visibility(QMainWindow* mainWindow) {
    if (dialog->isVisible()) {
        dialog->hide();
        return;
    }
    dialog->show();
    if (mainWindow)
        dialog->setGeometry(support::place_beside(mainWindow->geometry(), dialog->size(),
                                                  screen_showing(mainWindow)->availableGeometry()));
}
