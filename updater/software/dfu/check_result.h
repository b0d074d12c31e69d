#pragma once

#include <QString>

namespace DFU {

// What reading the unit's image back and comparing it with the carried one found.
struct CheckResult {
    enum Verdict {
        matches,    // the unit holds the carried image
        differs,    // stored, read and compared: the unit's flash is not the carried image
        not_read,   // dfu-util failed, timed out or was aborted: the unit's fault or a cut
        host_fault, // this computer could not write or read the read-back or the carried image
    };

    Verdict verdict = not_read;
    int exit_code = 0; // of the dfu-util read-back; 0 when none ran or it succeeded
    QString cause;     // one line for the log and the user; a host fault's names the directory
};

} // namespace DFU
