#pragma once

#include <QString>
#include <QtGlobal>

#include <functional>
#include <optional>

namespace DFU {

// Where a write or read-back stands, as dfu-util's progress bar tells it.
struct Progress {
    enum Stage { erase, download, upload };
    Stage stage = download;
    int percent = 0;   // 0 to 100
    qint64 bytes = -1; // -1: not told (the "done." line)
};

// Called for each progress line of a run, in the thread that runs the command (the worker
// thread): it must not block, and must hand anything for the window over by a queued signal.
using ProgressCallback = std::function<void(Progress const&)>;

// One line of dfu-util's output, without its \r or \n: a bar ("Download\t[=====    ...]  20%
// 16384 bytes"; erasing has its own bar since 0.10, in 0.9 it happens inside the Download bar)
// or its end ("Download done."). Anything else, a bar torn by a read included: nullopt.
std::optional<Progress> parse_progress(QString const& line);

} // namespace DFU
