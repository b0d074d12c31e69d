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
// station of its own, bound to its serial number, and is judged, offered, written and checked
// as the only unit would be. Its report lines start with "unit=<serial> ". A unit whose serial
// number is empty or shared with another attached unit is unusable and never written: dfu-util's
// -S could not tell the two apart.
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
    // After the event loop: every worker stopped and joined. The program's exit status.
    int finish(int exec_result);

private:
    struct Lane;

    void take_listing(QStringList const& serials);
    void add_lane(QString const& serial);
    void tell_unusable(QString const& serial, QString const& reason);
    void count(Presentation::Result result);
    void lane_ended();
    void no_unit_in_time();
    void end_when_all_have_ended();
    void end(int status);
    int status() const;

    Carried const carried;
    Settings::Settings const& settings;
    HeadlessOptions const options;
    OutcomeRecorder* recorder;
    UnitLister* lister = nullptr;
    std::map<QString, std::unique_ptr<Lane>> lanes;
    QSet<QString> unusable_told; // serials told unusable while they stay listed
    QSet<QString> awaited;       // --once: the units attached at start, until each has ended
    bool start_known = false;
    std::vector<Presentation::Result> results;
    QTimer wait_timer;
    bool ending_after_transfers = false;
    bool ended = false;
    QElapsedTimer first_signal;
    int first_signal_number = 0;
    headless_view::Report station_report;
};
