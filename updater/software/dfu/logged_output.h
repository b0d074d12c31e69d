#pragma once

#include <QString>

namespace DFU {

// A command's output as a log line carries it: in double quotes, with its line breaks kept as
// breaks (\r\n, and a lone \r by which dfu-util redraws its progress bar, each become \n), so
// that the log window, its saved file and the error stream show it line by line. To be logged
// with QDebug::noquote(), which would otherwise write the breaks as "\n".
QString logged_output(QString const& output);

} // namespace DFU
