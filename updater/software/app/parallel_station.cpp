#include "parallel_station.h"

#include "dfu/abort_request.h"
#include "headless_station.h"
#include "outcome_recorder.h"
#include "presentation/presenter.h"
#include "report_line.h"
#include "settings/settings.h"
#include "state_machines/sm_a.h"
#include "state_machines/sm_b.h"
#include "unit_lister.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>

#include <algorithm>
#include <climits>

using Presentation::Result;

namespace {

constexpr int listing_pause_ms = 500;
constexpr int same_request_ms = 1000;

// dfu-util lists a unit without a serial number string as "UNKNOWN".
bool has_serial(QString const& serial) {
    return !serial.isEmpty() && serial != QLatin1String("UNKNOWN");
}

} // namespace

struct ParallelStation::Lane {
    explicit Lane(QString const& serial) : report(QStringLiteral("unit=%1 ").arg(serial)) {}
    ~Lane() {
        flow->stop();
        worker->request_stop();
        worker->wait();
        delete worker;
        delete flow; // with its presenter and station
    }
    Lane(Lane const&) = delete;
    Lane& operator=(Lane const&) = delete;

    headless_view::Report report;
    SM_A* worker = nullptr;
    SM_B* flow = nullptr;
    HeadlessStation* station = nullptr;
};

ParallelStation::ParallelStation(Carried carried, Settings::Settings const& settings,
                                 HeadlessOptions options, OutcomeRecorder* recorder,
                                 QObject* parent)
    : QObject(parent), carried(std::move(carried)), settings(settings), options(options),
      recorder(recorder) {
    wait_timer.setSingleShot(true);
    connect(&wait_timer, &QTimer::timeout, this, &ParallelStation::no_unit_in_time);
}

ParallelStation::~ParallelStation() {
    delete lister;
    lanes.clear();
}

void ParallelStation::start() {
    lister = new UnitLister(listing_pause_ms);
    connect(lister, &UnitLister::listed, this, &ParallelStation::take_listing,
            Qt::QueuedConnection);
    if (options.wait_seconds >= 0)
        wait_timer.start(std::min(options.wait_seconds, INT_MAX / 1000) * 1000);
    lister->start();
}

// Each serial number listed once gets a lane; one listed twice, or none, is unusable.
void ParallelStation::take_listing(QStringList const& serials) {
    if (ending_after_transfers || ended)
        return;
    for (QString const& serial : serials) {
        if (!has_serial(serial))
            tell_unusable(serial, QStringLiteral("no-serial"));
        else if (serials.count(serial) > 1)
            tell_unusable(serial, QStringLiteral("shared-serial"));
        else if (lanes.find(serial) == lanes.end())
            add_lane(serial);
    }
    for (QString const& told : QSet<QString>(unusable_told))
        if (!serials.contains(told))
            unusable_told.remove(told); // gone: told again if it comes back so
    if (!start_known && !serials.isEmpty()) {
        start_known = true;
        wait_timer.stop();
        for (QString const& serial : serials)
            if (lanes.find(serial) != lanes.end())
                awaited.insert(serial);
        end_when_all_have_ended();
    }
}

void ParallelStation::tell_unusable(QString const& serial, QString const& reason) {
    if (unusable_told.contains(serial))
        return;
    unusable_told.insert(serial);
    qInfo().noquote()
        << QStringLiteral("Unit with serial number \"%1\" not served: %2").arg(serial, reason);
    Presentation::Outcome const outcome{Result::unusable, reason, std::nullopt, std::nullopt};
    if (recorder) { // the record names the serial number that could not be served
        Presentation::Outcome named = outcome;
        named.unit = UnitRecord{serial, QString(), QString(), QString(), QElapsedTimer(), {}};
        recorder->record(named);
    }
    headless_view::Report(QStringLiteral("unit=%1 ").arg(serial)).show(outcome);
    count(Result::unusable);
}

void ParallelStation::add_lane(QString const& serial) {
    QString const work_dir = QDir(carried.work_dir).filePath(QStringLiteral("unit-") + serial);
    QDir().mkpath(work_dir);
    auto lane = std::make_unique<Lane>(serial);
    lane->worker = new SM_A(carried.desired_dfu_path, carried.desired_bin_path,
                            QDir(work_dir).filePath(QStringLiteral("uploaded_FW.bin")), nullptr);
    lane->worker->bound_serial = serial;
    lane->worker->use_program_pace();
    lane->flow = new SM_B(lane->worker, settings.desired_type, settings.desired_revision);
    lane->flow->judging_trace_to_log = true;
    auto* presenter = new Presentation::Presenter(lane->flow, settings.gui, lane->flow);
    if (recorder)
        recorder->listen(presenter->outcomes());
    headless_view::Report* report = &lane->report;
    connect(presenter, &Presentation::Presenter::screen_changed, this,
            [report](Presentation::ScreenChange const& change) { report->show(change); });
    connect(presenter->outcomes(), &Presentation::UnitOutcomes::outcome, this,
            [this](Presentation::Outcome const& outcome) { count(outcome.result); });
    if (options.wait_seconds >= 0)
        presenter->set_come_back_bound(options.wait_seconds);
    lane->station =
        new HeadlessStation(lane->flow, lane->worker, presenter, options, lane->flow, report);
    lane->station->serve_one_of_several();
    connect(lane->station, &HeadlessStation::ended_with, this, &ParallelStation::lane_ended);
    SM_A* worker = lane->worker;
    connect(lane->flow, &QStateMachine::started, this, [worker] { worker->start(); });
    lane->flow->start();
    lanes.emplace(serial, std::move(lane));
}

void ParallelStation::count(Result result) {
    results.push_back(result);
}

// A unit's station ends after its outcome (--once) or on a signal; its worker stops with it.
void ParallelStation::lane_ended() {
    for (auto& [serial, lane] : lanes)
        if (lane->station->has_ended()) {
            lane->worker->request_stop();
            awaited.remove(serial);
        }
    end_when_all_have_ended();
}

void ParallelStation::no_unit_in_time() {
    if (start_known || ended)
        return;
    station_report.show(Presentation::Outcome{Result::no_unit, QStringLiteral("wait-limit"),
                                              std::nullopt, std::nullopt});
    end(headless_exit::no_unit);
}

void ParallelStation::end_when_all_have_ended() {
    bool const all_ended = std::all_of(lanes.begin(), lanes.end(), [](auto const& lane) {
        return lane.second->station->has_ended();
    });
    if (ending_after_transfers && all_ended)
        end(status());
    else if (options.once && start_known && awaited.isEmpty())
        end(status());
}

void ParallelStation::end_on_signal(int number) {
    bool const repeated = first_signal.isValid() && first_signal.elapsed() < same_request_ms &&
                          number == first_signal_number;
    if (repeated)
        return;
    first_signal.start();
    first_signal_number = number;
    if (ending_after_transfers) {
        DFU::abort_running_commands();
        print_error_line(QStringLiteral("Ended during writes or read-backs: those units keep a "
                                        "partial image; they stay in DFU mode and can be written "
                                        "again."));
        for (auto& [serial, lane] : lanes)
            lane->station->stop_at_once();
        end(status());
        return;
    }
    ending_after_transfers = true;
    lister->stop();
    bool transfers_run = false;
    for (auto& [serial, lane] : lanes)
        transfers_run = lane->station->stop_after_transfer() || transfers_run;
    if (transfers_run)
        print_error_line(QStringLiteral("Ending once the running writes and read-backs have "
                                        "finished; a second signal ends at once."));
    end_when_all_have_ended();
}

void ParallelStation::end(int status) {
    if (ended)
        return;
    ended = true;
    wait_timer.stop();
    QCoreApplication::exit(status);
}

// 0 only when every unit is done; else 1 if any failed, else 6 if any was unusable, else 2 if
// any was refused, else 5: offered without --install.
int ParallelStation::status() const {
    auto const any = [this](Result result) {
        return std::find(results.begin(), results.end(), result) != results.end();
    };
    if (any(Result::failed))
        return headless_exit::failed;
    if (any(Result::unusable))
        return headless_exit::unusable;
    if (any(Result::refused))
        return headless_exit::refused;
    if (any(Result::offered))
        return headless_exit::would_upgrade;
    return headless_exit::verified;
}

int ParallelStation::finish(int exec_result) {
    qInfo() << "app.exec() returns:" << exec_result;
    if (lister)
        lister->stop();
    bool transfers_run = false;
    for (auto& [serial, lane] : lanes)
        transfers_run = lane->worker->request_stop() || transfers_run;
    if (!transfers_run)
        DFU::abort_running_commands(); // listings and reads only: a write is let finish
    lanes.clear();
    delete lister;
    lister = nullptr;
    return exec_result;
}
