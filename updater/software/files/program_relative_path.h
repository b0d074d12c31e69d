#pragma once

#include <QString>

namespace Files {

// An absolute path as it is; a relative one resolved against the running program's directory,
// so that an installed tree can be moved as a whole.
QString relative_to_program(QString const& path);

} // namespace Files
