#pragma once

#include <QString>

namespace Settings {

// A status text as one line of plain text, for a terminal or a script: <br> becomes a space,
// other markup goes, the common entities are decoded and runs of white space become one space.
QString plain_line(QString const& html);

} // namespace Settings
