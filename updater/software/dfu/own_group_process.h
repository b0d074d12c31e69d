#pragma once

#include <QProcess>

namespace DFU {

// A child process in a process group of its own. Ctrl-C in a terminal signals the whole
// foreground group; a dfu-util write cut off there would leave the unit with a partial image,
// while the program itself ends in order only after the running command has finished.
class OwnGroupProcess : public QProcess {
protected:
    void setupChildProcess() override;
};

} // namespace DFU
