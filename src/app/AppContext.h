#pragma once

#include "platform/Services.h"

#include <QString>

// What the options window takes from the world around it. The program fills it
// from the running executable and the real clock; tests put a temporary folder,
// a fixed clock or a scripted random source in its place.
struct AppContext {
    QString programPath;          // absolute path of the executable
    QString installedProgramPath; // where the installed executable lives, if anywhere
    Clock* clock = nullptr;
    RandomSource* random = nullptr;
    QString adHost;               // ad endpoint host, empty for no banner
    int visitTimeoutMs = 30000;   // how long each visit waits for its transfer

    QString BaseName() const;
    // tvJobs.dat, beside the executable or, for the installed copy, in the user's
    // config folder. The folder may not exist yet.
    QString JobFilePath() const;
    // The same path for a save: the folder is made, readable by the user alone,
    // when it is missing (the installed copy's first save).
    QString JobFilePathForSaving() const;
    // tolvar.log, the visit history, beside the job file or, for the installed
    // copy, in the user's state folder. The folder may not exist yet.
    QString HistoryFilePath() const;
    // tolvar.db, the statistics database, in the folder of tolvar.log.
    QString StatsFilePath() const;
    // temp.gif, through which the banner image passes; its folder is made when missing.
    QString TempImagePath() const;

    // The context of the running program (the real clock and generator live as
    // long as the program does).
    static AppContext ForThisProgram();
};
