#pragma once

#include <QObject>

class QEvent;

// How the window ends the tool: Q, Escape and closing the window all ask to end. Without a
// running write or read-back the tool ends at once. While one runs, the window stays and says
// that the write is being finished, and the tool ends when the worker has finished it: a write
// cut off leaves the unit with a partial image. Asking again meanwhile ends at once, and says so.
class WindowStop : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    void request_end();

protected:
    // Closing the main window is a request to end like Q and Escape: it is decided here.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void finish_transfer_then_end();
    void end_at_once();

    bool ending = false;
    bool finishing_transfer = false;
};

// Exit status of the window when a running write or read-back was cut off.
constexpr int window_exit_transfer_cut = 1;
