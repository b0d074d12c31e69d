#pragma once

#include <QString>

// The private temporary folders of runs that were killed (SIGKILL, or the X server gone) and so
// could not remove their own.
namespace Files {

// The file in a run's private folder that holds the run's process id.
extern const QString owner_file_name;

// Writes this process's id into folder, so that a later run can tell whether the folder's run
// still lives. A failure is logged: the folder is then only ever left alone.
void write_owner_file(QString const& folder);

// Removes the folders upgrade_* beside own_folder that belong to this user and whose owner file
// names a process that no longer exists. Left alone: a folder without an owner file (an older
// tool's, or one being made right now), one whose process lives, another user's, a symbolic
// link, and own_folder. Each removal is logged.
void remove_folders_of_dead_runs(QString const& own_folder);

} // namespace Files
