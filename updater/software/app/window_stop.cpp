/*
 * Decides how the tool ends when the window asks, whether by the close event filtered here or by a
 * direct call to request_end. The first request stops the worker and the flow, then exits at once
 * or, during a transfer, waits for it. The two flags give three cases: a request while the
 * transfer is finishing ends at once with window_exit_transfer_cut, and a request after the first
 * is ignored.
 */
#include "window_stop.h"

#include "dfu/abort_request.h"
#include "presentation/presenter.h"
#include "process_objects.h"
#include "report_line.h"
#include "state_machines/sm_a.h"
#include "state_machines/sm_b.h"

#include <QCoreApplication>
#include <QDebug>
#include <QEvent>

namespace {

void reset_message_handler() {
    qInstallMessageHandler(nullptr);
    qInfo() << "Msg-handler reset";
}

} // namespace

void WindowStop::request_end() {
    // Checked before the guard below, so a second request during the finishing transfer is not
    // swallowed.
    if (finishing_transfer) {
        end_at_once();
        return;
    }
    if (ending)
        return;
    ending = true;
    reset_message_handler();
    qInfo() << "Trying to stop sm_A";
    bool const transferring = sm_A->request_stop();
    sm_B->stop();
    if (transferring) {
        finish_transfer_then_end();
        return;
    }
    DFU::abort_running_commands(); // a listing or a read, never a write
    QCoreApplication::exit(0);
}

// The flow no longer follows the worker: the window keeps this text and the moving bar until the
// worker has finished the run and stopped.
void WindowStop::finish_transfer_then_end() {
    finishing_transfer = true;
    qInfo() << "Finishing the running write or read-back before the tool closes";
    presenter->show_finishing_transfer();
    // Connected before the isFinished check, so a worker that ends between the two still exits the
    // loop.
    connect(sm_A, &QThread::finished, this, [] { QCoreApplication::exit(0); });
    if (sm_A->isFinished())
        QCoreApplication::exit(0);
}

void WindowStop::end_at_once() {
    qInfo() << "Stopped during a write or read-back: the unit keeps a partial image";
    print_error_line(QStringLiteral("Ended during a write or read-back: the unit keeps a partial "
                                    "image; it stays in DFU mode and can be written again."));
    DFU::abort_running_commands();
    presenter->show_stopped_during_transfer();
    QCoreApplication::exit(window_exit_transfer_cut);
}

bool WindowStop::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::Close)
        return QObject::eventFilter(watched, event);
    // Ignored so that the window stays open while a transfer finishes; the loop's exit ends the
    // tool.
    event->ignore();
    request_end();
    return true;
}
