#pragma once

#include "clocks.h"

#include <QString>

#include <atomic>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace bench {

// Notes the moments a file is opened, which include every exec of it: watching the extracted
// dfu-util shows when each child process starts to run, seen from outside the program.
class ExecWatch {
public:
    explicit ExecWatch(QString const& path);
    ~ExecWatch();
    ExecWatch(ExecWatch const&) = delete;
    ExecWatch& operator=(ExecWatch const&) = delete;

    bool is_watching() const { return watch >= 0; }
    std::optional<TimePoint> first_open_after(TimePoint moment) const;

private:
    void read_events();

    int inotify = -1;
    int watch = -1;
    std::atomic<bool> stopping{false};
    mutable std::mutex mutex;
    std::vector<TimePoint> opens;
    std::thread reader;
};

} // namespace bench
