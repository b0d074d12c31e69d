#pragma once

#include "headless_options.h"
#include "headless_view.h"
#include "presentation/outcome.h"

#include <QElapsedTimer>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <QTimer>

#include <map>
#include <memory>
#include <vector>

class HeadlessStation;
class OutcomeRecorder;
class SM_A;
class SM_B;
class UnitLister;
namespace Settings {
struct Settings;
}

// Serves every attached unit at once (--parallel): each unit gets a worker, a flow and a
// station of its own (a lane), bound to its serial number, and is judged, offered, written and
// checked as the only unit would be. Its report lines start with "unit=<serial> ". A serial
// number is only data: one that no boot loader reports (not 1 to 64 hexadecimal digits), none,
// or one shared with another attached unit makes the unit unusable, and it is never read,
// written, named to dfu-util or used in a path; lanes keep their files in folders numbered by
// the station. A lane whose unit has been gone for a minute, with nothing under way, is ended
// and freed, so that a station that has seen many units costs what an idle one does.
class ParallelStation : public QObject {
    Q_OBJECT

public:
    struct Carried {
        QString desired_dfu_path;
        QString desired_bin_path;
        QString work_dir; // each unit's reads go into a folder of its own here
    };

    ParallelStation(Carried carried, Settings::Settings const& settings, HeadlessOptions options,
                    OutcomeRecorder* recorder, QObject* parent = nullptr);
    ~ParallelStation() override;

    void start();
    // The first signal lets every running write and read-back finish; a later one (not the
    // same request repeated within a second) cuts them off.
    void end_on_signal(int number);
    // Nobody reads the report any more: every running write and read-back is let finish, then
    // the station ends, as on a first signal.
    void end_when_audience_gone();
    // After the event loop: every worker stopped and joined. The program's exit status.
    int finish(int exec_result);

    // How long a lane's unit may be gone, with nothing under way, before the lane is freed.
    static constexpr int lane_kept_ms = 60000;

private:
    struct Lane;

    void take_listing(QStringList const& serials, bool no_access);
    void serve_listed(QStringList const& serials);
    void forget_unusable_gone(QStringList const& serials);
    void tell_no_access(bool no_access);
    void add_lane(QString const& serial);
    void free_lanes_gone(QStringList const& serials);
    void retire(std::map<QString, std::unique_ptr<Lane>>::iterator lane);
    void tell_unusable(QString const& serial, QString const& reason);
    void count(Presentation::Result result);
    void lane_ended();
    bool any_lane_busy() const;
    void follow_wait(bool units_listed);
    void wait_ended();
    void end_when_all_have_ended();
    void stop_after_transfers();
    void end(int status);
    int status() const;

    Carried const carried;
    Settings::Settings const& settings;
    HeadlessOptions const options;
    OutcomeRecorder* recorder;
    UnitLister* lister = nullptr;
    std::map<QString, std::unique_ptr<Lane>> lanes;
    std::vector<std::unique_ptr<Lane>> retiring; // freed once their workers have stopped
    int lanes_made = 0;                          // names each lane's folder
    QSet<QString> unusable_told;                 // serials told unusable while they stay listed
    bool no_access_told = false; // while dfu-util keeps meeting a unit it may not open
    QSet<QString> served;        // --once: a unit is served once, also when it comes again
    bool start_known = false;
    std::vector<Presentation::Result> results;
    QTimer wait_timer; // --wait: runs while the station has no unit
    bool ending_after_transfers = false;
    bool ended = false;
    QElapsedTimer first_signal;
    int first_signal_number = 0;
    headless_view::Report station_report;
};
