#include "parallel_station.h"

#include "dfu/abort_request.h"
#include "dfu/serial_number.h"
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

int ms_of(int seconds) {
    return std::min(seconds, INT_MAX / 1000) * 1000;
}

// dfu-util lists a unit without a serial number string as "UNKNOWN".
bool has_serial(QString const& serial) {
    return !serial.isEmpty() && serial != QLatin1String("UNKNOWN");
}

// Why a listed unit cannot be served, or empty: -S could not name it alone.
QString unusable_reason(QString const& serial, QStringList const& serials) {
    if (!has_serial(serial))
        return QStringLiteral("no-serial");
    if (!DFU::is_unit_serial(serial))
        return QStringLiteral("bad-serial");
    if (serials.count(serial) > 1)
        return QStringLiteral("shared-serial");
    return QString();
}

QString prefix_of(QString const& serial) {
    return QStringLiteral("unit=") + printable_word(serial) + QLatin1Char(' ');
}

} // namespace

struct ParallelStation::Lane {
    explicit Lane(QString const& serial) : report(prefix_of(serial)) {}
    ~Lane() {
        flow->stop();
        worker->request_stop();
        worker->wait();
        delete worker;
        delete flow; // with its presenter and station
    }
    Lane(Lane const&) = delete;
    Lane& operator=(Lane const&) = delete;

    // A write, the restart after it or a check, with no outcome yet.
    bool busy() const { return !station->has_ended() && outcomes->upgrade_under_way(); }

    headless_view::Report report;
    SM_A* worker = nullptr;
    SM_B* flow = nullptr;
    HeadlessStation* station = nullptr;
    Presentation::UnitOutcomes* outcomes = nullptr;
    QElapsedTimer unseen; // runs while the unit is not listed
};

ParallelStation::ParallelStation(Carried carried, Settings::Settings const& settings,
                                 HeadlessOptions options, OutcomeRecorder* recorder,
                                 QObject* parent)
    : QObject(parent), carried(std::move(carried)), settings(settings), options(options),
      recorder(recorder) {
    wait_timer.setSingleShot(true);
    connect(&wait_timer, &QTimer::timeout, this, &ParallelStation::wait_ended);
}

ParallelStation::~ParallelStation() {
    delete lister;
    lanes.clear();
    retiring.clear();
}

void ParallelStation::start() {
    lister = new UnitLister(listing_pause_ms);
    connect(lister, &UnitLister::listed, this, &ParallelStation::take_listing,
            Qt::QueuedConnection);
    follow_wait(false);
    lister->start();
}

void ParallelStation::take_listing(QStringList const& serials, bool no_access) {
    if (ending_after_transfers || ended)
        return;
    serve_listed(serials);
    forget_unusable_gone(serials);
    tell_no_access(no_access);
    free_lanes_gone(serials);
    if (!serials.isEmpty() || no_access)
        start_known = true;
    bool const lane_unit_listed = std::any_of(
        serials.begin(), serials.end(), [this](auto& s) { return lanes.find(s) != lanes.end(); });
    follow_wait(lane_unit_listed);
    end_when_all_have_ended();
}

// Each serial number listed once gets a lane; one listed twice, none, or one no boot loader
// reports is unusable.
void ParallelStation::serve_listed(QStringList const& serials) {
    for (QString const& serial : serials) {
        QString const reason = unusable_reason(serial, serials);
        if (!reason.isEmpty())
            tell_unusable(serial, reason);
        else if (lanes.find(serial) == lanes.end() && !served.contains(serial))
            add_lane(serial);
    }
}

void ParallelStation::forget_unusable_gone(QStringList const& serials) {
    for (QString const& told : QSet<QString>(unusable_told))
        if (!serials.contains(told))
            unusable_told.remove(told); // gone: told again if it comes back so
}

// dfu-util lists no unit it may not open; it only says that it met one.
void ParallelStation::tell_no_access(bool no_access) {
    if (no_access == no_access_told)
        return;
    no_access_told = no_access;
    if (!no_access)
        return;
    qInfo() << "A unit in DFU mode cannot be opened by this user: not served";
    Presentation::Outcome const outcome{Result::unusable, QStringLiteral("no-access"), std::nullopt,
                                        std::nullopt};
    if (recorder)
        recorder->record(outcome);
    station_report.show(outcome);
    count(Result::unusable);
}

void ParallelStation::tell_unusable(QString const& serial, QString const& reason) {
    if (unusable_told.contains(serial))
        return;
    unusable_told.insert(serial);
    QString const named = printable_word(serial);
    qInfo().noquote()
        << QStringLiteral("Unit with serial number \"%1\" not served: %2").arg(named, reason);
    Presentation::Outcome const outcome{Result::unusable, reason, std::nullopt, std::nullopt};
    if (recorder) { // the record names the serial number that could not be served
        Presentation::Outcome with_serial = outcome;
        with_serial.unit = UnitRecord{named, QString(), QString(), QString(), QElapsedTimer(), {}};
        recorder->record(with_serial);
    }
    headless_view::Report(prefix_of(serial)).show(outcome);
    count(Result::unusable);
}

void ParallelStation::add_lane(QString const& serial) {
    QString const work_dir =
        QDir(carried.work_dir).filePath(QStringLiteral("unit-%1").arg(++lanes_made));
    QDir().mkpath(work_dir);
    auto lane = std::make_unique<Lane>(serial);
    lane->worker = new SM_A(carried.desired_dfu_path, carried.desired_bin_path,
                            QDir(work_dir).filePath(QStringLiteral("uploaded_FW.bin")), nullptr);
    lane->worker->bound_serial = serial;
    lane->worker->use_program_pace();
    lane->flow = new SM_B(lane->worker, settings.desired_type, settings.desired_revision);
    lane->flow->judging_trace_to_log = true;
    auto* presenter = new Presentation::Presenter(lane->flow, settings.gui, lane->flow);
    lane->outcomes = presenter->outcomes();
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
    if (options.once)
        served.insert(serial);
    lanes.emplace(serial, std::move(lane));
}

// A unit gone for a minute with nothing under way has left the station: its worker, which
// would list it twice a second for ever, is stopped and its lane freed.
void ParallelStation::free_lanes_gone(QStringList const& serials) {
    for (auto it = lanes.begin(); it != lanes.end();) {
        Lane& lane = *it->second;
        if (serials.contains(it->first)) {
            lane.unseen.invalidate();
        } else if (!lane.unseen.isValid()) {
            lane.unseen.start();
        } else if (lane.unseen.elapsed() >= lane_kept_ms && !lane.busy()) {
            auto const gone = it++;
            retire(gone);
            continue;
        }
        ++it;
    }
}

void ParallelStation::retire(std::map<QString, std::unique_ptr<Lane>>::iterator lane) {
    qInfo().noquote() << QStringLiteral("Unit %1 gone for %2 s: its lane is freed")
                             .arg(lane->first)
                             .arg(lane_kept_ms / 1000);
    Lane* const retired = lane->second.get();
    SM_A* const worker = retired->worker;
    retiring.push_back(std::move(lane->second));
    lanes.erase(lane);
    auto const free = [this, retired] {
        retiring.erase(
            std::remove_if(retiring.begin(), retiring.end(),
                           [retired](auto const& held) { return held.get() == retired; }),
            retiring.end());
    };
    connect(worker, &QThread::finished, this, free, Qt::QueuedConnection);
    worker->request_stop();
    if (worker->isFinished())
        free();
}

void ParallelStation::count(Result result) {
    results.push_back(result);
}

// A unit's station ends after its outcome (--once) or on a signal; its worker stops with it.
void ParallelStation::lane_ended() {
    for (auto& [serial, lane] : lanes)
        if (lane->station->has_ended())
            lane->worker->request_stop();
    end_when_all_have_ended();
}

bool ParallelStation::any_lane_busy() const {
    return std::any_of(lanes.begin(), lanes.end(),
                       [](auto const& lane) { return lane.second->busy(); });
}

// --wait counts from the moment the station last had no unit of its own: none listed and none
// restarting after its write.
void ParallelStation::follow_wait(bool lane_unit_listed) {
    if (options.wait_seconds < 0 || ended || ending_after_transfers)
        return;
    if (lane_unit_listed || any_lane_busy())
        wait_timer.stop();
    else if (!wait_timer.isActive())
        wait_timer.start(ms_of(options.wait_seconds));
}

void ParallelStation::wait_ended() {
    if (ended || ending_after_transfers)
        return;
    if (!results.empty()) {
        end(status());
        return;
    }
    station_report.show(Presentation::Outcome{Result::no_unit, QStringLiteral("wait-limit"),
                                              std::nullopt, std::nullopt});
    end(headless_exit::no_unit);
}

// With --once, every unit that got a lane is served to its outcome, also one that came while
// others were written; a lane freed without one never had its unit judged.
void ParallelStation::end_when_all_have_ended() {
    bool const all_ended = std::all_of(lanes.begin(), lanes.end(), [](auto const& lane) {
        return lane.second->station->has_ended();
    });
    if (!all_ended)
        return;
    if (ending_after_transfers || (options.once && start_known))
        end(status());
}

void ParallelStation::end_on_signal(int number) {
    bool const repeated = first_signal.isValid() && first_signal.elapsed() < same_request_ms &&
                          number == first_signal_number;
    if (repeated)
        return;
    bool const earlier_signal = first_signal.isValid();
    first_signal.start();
    first_signal_number = number;
    if (ending_after_transfers && earlier_signal) {
        DFU::abort_running_commands();
        print_error_line(QStringLiteral("Ended during writes or read-backs: those units keep a "
                                        "partial image; they stay in DFU mode and can be written "
                                        "again."));
        for (auto& [serial, lane] : lanes)
            lane->station->stop_at_once();
        end(status());
        return;
    }
    if (!ending_after_transfers) // else the report's reader had gone: already ending so
        stop_after_transfers();
}

void ParallelStation::end_when_audience_gone() {
    if (ended || ending_after_transfers)
        return;
    qInfo() << "Nobody reads the report any more: ending once the running writes and read-backs "
               "have finished";
    stop_after_transfers();
}

void ParallelStation::stop_after_transfers() {
    ending_after_transfers = true;
    wait_timer.stop();
    if (lister)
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
    for (auto& lane : retiring)
        lane->worker->request_stop();
    if (!transfers_run)
        DFU::abort_running_commands(); // listings and reads only: a write is let finish
    lanes.clear();
    retiring.clear();
    delete lister;
    lister = nullptr;
    return exec_result;
}
