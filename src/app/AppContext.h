#pragma once

#include "platform/Services.h"

#include <QString>

// What the options window takes from the world around it. The program fills it
// from the running executable and the real clock; tests put a temporary folder,
// a fixed clock or a scripted random source in its place.
struct AppContext {
    QString programPath;        // absolute path of the executable
    Clock* clock = nullptr;
    RandomSource* random = nullptr;
    QString adHost;             // ad endpoint host, empty for no banner
    int visitTimeoutMs = 30000; // Timer2's interval

    QString ProgramFolder() const;
    QString BaseName() const;
    QString JobFilePath() const;

    // The context of the running program (the real clock and generator live as
    // long as the program does).
    static AppContext ForThisProgram();
};
