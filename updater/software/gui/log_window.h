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
    // Hides the dialog, or shows it next to mainWindow on mainWindow's screen: beside it where
    // there is room, else below it, else over it (support::place_beside).
    void toggle_visibility(QMainWindow* mainWindow);

private:
    void deliver(QtMsgType type, QMessageLogContext const& context, QString const& msg);
};
