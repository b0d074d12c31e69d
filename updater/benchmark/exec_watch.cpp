#include "exec_watch.h"

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace bench {

ExecWatch::ExecWatch(QString const& path) : inotify(inotify_init1(IN_CLOEXEC | IN_NONBLOCK)) {
    if (inotify < 0)
        return;
    watch = inotify_add_watch(inotify, path.toLocal8Bit().constData(), IN_OPEN);
    if (watch >= 0)
        reader = std::thread([this] { read_events(); });
}

ExecWatch::~ExecWatch() {
    stopping = true;
    if (reader.joinable())
        reader.join();
    if (inotify >= 0)
        close(inotify);
}

std::optional<TimePoint> ExecWatch::first_open_after(TimePoint moment) const {
    std::lock_guard<std::mutex> const lock(mutex);
    for (TimePoint const open : opens)
        if (open >= moment)
            return open;
    return std::nullopt;
}

// The time is taken as soon as the event is read: the reader waits in poll(), so the mark lags
// the open by one thread wake-up only.
void ExecWatch::read_events() {
    alignas(inotify_event) char buffer[4096];
    pollfd ready{inotify, POLLIN, 0};
    while (!stopping) {
        if (poll(&ready, 1, 100) <= 0)
            continue;
        TimePoint const now = Clock::now();
        ssize_t const length = read(inotify, buffer, sizeof buffer);
        for (ssize_t at = 0; at < length;) {
            auto const* event = reinterpret_cast<inotify_event const*>(buffer + at);
            if (event->mask & IN_OPEN) {
                std::lock_guard<std::mutex> const lock(mutex);
                opens.push_back(now);
            }
            at += ssize_t(sizeof(inotify_event) + event->len);
        }
    }
}

} // namespace bench
