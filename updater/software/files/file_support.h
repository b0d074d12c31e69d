#pragma once

#include <QChar>
#include <QString>

namespace support_misc {

// Adds execute permission for owner, group and others; false when the file is missing or the
// permissions cannot be changed.
bool mark_file_executable(QString path);

// Whether the file system holding path is mounted so that no program on it may run.
bool mounted_noexec(QString const& path);

// Removes path when it is a regular file, so that dfu-util never finds an old file there.
void ensure_file_is_deleted(QString path);

// The file's bytes before the first NUL, as UTF-8. Throws QString "Couldn't open file: <path>".
QString load_text_file(QString path);

// The path a resource is read from; a hook for reading a file in place of a carried resource.
QString maybe_use_file_instead_of_resource(QString path);

QString remove_carriage_returns(QString text, QChar c);

// Diagnostic: one debug line per entry found under ":resources".
void show_resources();

} // namespace support_misc
