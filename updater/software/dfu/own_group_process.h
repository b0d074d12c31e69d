#pragma once

#include "files/qt_compat.h"

#include <chrono>

namespace DFU {

// A child process in a process group of its own. Ctrl-C in a terminal signals the whole
// foreground group; a dfu-util write cut off there would leave the unit with a partial image,
// while the program itself ends in order only after the running command has finished.
class OwnGroupProcess : public qt_compat::ChildSetupProcess {
public:
    OwnGroupProcess();

    // Ends the running process and its group: SIGTERM to the group, then SIGKILL to the group
    // when the process has not ended within grace. Returns once the process has ended.
    void end_group(std::chrono::milliseconds grace);

private:
    bool wait_for_end(std::chrono::milliseconds within);
};

} // namespace DFU
