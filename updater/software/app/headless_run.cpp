#include "headless_run.h"

#include "dfu/abort_request.h"
#include "headless_station.h"
#include "headless_view.h"
#include "parallel_station.h"
#include "presentation/presenter.h"
#include "process_objects.h"
#include "report_line.h"
#include "startup.h"
#include "state_machines/sm_a.h"
#include "state_machines/sm_b.h"
#include "termination_signals.h"

#include <QCoreApplication>
#include <QDebug>
#include <QPointer>

namespace {

QPointer<HeadlessStation> station;
QPointer<ParallelStation> parallel_station;

// Nothing waits for a window to close: the tool ends as soon as the worker thread has. A write
// or read-back still running is let finish; any other dfu-util run is ended.
int end_headless(int exec_result) {
    qInfo() << "app.exec() returns:" << exec_result;
    sm_B->stop();
    if (!sm_A->request_stop())
        DFU::abort_running_commands();
    sm_A->wait();
    delete_machines();
    return exec_result;
}

// Called where a report line failed; acted on from the event loop, after that line's caller.
void end_when_audience_gone() {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [] {
            if (parallel_station)
                parallel_station->end_when_audience_gone();
            else if (station)
                station->end_when_audience_gone();
        },
        Qt::QueuedConnection);
}

} // namespace

int run_headless(QCoreApplication& app) {
    on_termination_signals(&app, end_headless_run_on_signal);
    when_audience_gone(end_when_audience_gone);
    if (!GUI_init())
        return headless_exit::startup_failed;
    if (parallel_station)
        return parallel_station->finish(QCoreApplication::exec());
    return end_headless(QCoreApplication::exec());
}

void use_parallel_station(ParallelStation* station) {
    parallel_station = station;
}

void add_headless_connections() {
    QCoreApplication* app = QCoreApplication::instance();
    QObject::connect(sm_B, &QState::finished, app, &QCoreApplication::quit);
    QObject::connect(presenter, &Presentation::Presenter::screen_changed,
                     [](Presentation::ScreenChange const& change) { headless_view::show(change); });
    if (headless_options.wait_seconds >= 0)
        presenter->set_come_back_bound(headless_options.wait_seconds);
    station = new HeadlessStation(sm_B, sm_A, presenter, headless_options, app);
}

void end_headless_run_on_signal(int number) {
    if (parallel_station)
        parallel_station->end_on_signal(number);
    else if (station)
        station->end_on_signal(number);
    else
        QCoreApplication::exit(headless_exit::verified);
}
