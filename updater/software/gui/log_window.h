#pragma once

#include <QMessageLogContext>
#include <QObject>
#include <QString>

class LogWindowDialog;
class QMainWindow;

// Carries every message to the log dialog, which is touched only in its own (the GUI) thread:
// messages of other threads are copied and queued, and arrive in the order they were written.
class LogWindow : public QObject {
    Q_OBJECT

public:
    explicit LogWindow(QObject* parent);
    ~LogWindow() override;

    LogWindowDialog* dialog;

signals:
    void sendMessage(QtMsgType type, QMessageLogContext const& context, QString const& msg);

public slots:
    void outputMessage(QtMsgType type, QMessageLogContext const& context, QString const& msg);
    // Hides the dialog, or shows it with its left edge on mainWindow's right edge, moved as
    // little as needed to stay fully on mainWindow's screen.
    void toggle_visibility(QMainWindow* mainWindow);

private:
    void deliver(QtMsgType type, QMessageLogContext const& context, QString const& msg);
};
