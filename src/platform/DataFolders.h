#pragma once

#include <QString>

namespace platform {

// Where a copy of the program keeps its files. A copy run where it was built or
// unpacked keeps them beside its executable. An installed copy cannot write
// there, so it keeps them in the user's folders:
// - on Linux, the copy whose executable is the one at installedProgramPath: the
//   job file in $XDG_CONFIG_HOME/tolvar (by default ~/.config/tolvar), passing
//   files in $XDG_CACHE_HOME/tolvar (by default ~/.cache/tolvar), the visit
//   history in $XDG_STATE_HOME/tolvar (by default ~/.local/state/tolvar);
// - on Windows, a copy under Program Files: the job file in %APPDATA%\Tolvar,
//   passing files and the visit history in %LOCALAPPDATA%\Tolvar.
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
