#pragma once

#include <QString>

namespace platform {

// Where a copy of the program keeps its files. A copy run where it was built or
// unpacked keeps them beside its executable. The installed copy (its executable
// is the one at installedProgramPath) cannot write there, so it keeps the job
// file in the user's config folder ($XDG_CONFIG_HOME/tolvar, by default
// ~/.config/tolvar) and passing files in the user's cache folder
// ($XDG_CACHE_HOME/tolvar, by default ~/.cache/tolvar), and the visit history
// in the user's state folder ($XDG_STATE_HOME/tolvar, by default
// ~/.local/state/tolvar).
struct DataFolders {
    QString jobs;      // tvJobs.dat and tvJobs.dat.bak
    QString temporary; // temp.gif
    QString history;   // tolvar.log and tolvar.log.1
};

DataFolders DataFoldersFor(const QString& programPath, const QString& installedProgramPath);

// Makes the folder when it is missing, itself readable by its owner alone (mode
// 0700) and any missing parents as mkdir -p would. An existing folder is left as
// it is. False when the folder is not there afterwards.
bool MakePrivateFolder(const QString& folder);

} // namespace platform
