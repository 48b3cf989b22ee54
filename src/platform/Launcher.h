#pragma once

#include <QString>

namespace platform {

// Starts a program with one argument and does not wait for it: no shell, so the
// argument reaches the program as it is. False when the program could not be started.
bool StartProgram(const QString& program, const QString& argument);

// Opens a URL the system's own way (the desktop's URL handler).
void OpenUrl(const QString& url);

// Opens a file with the desktop's default application for its type.
// False when it could not be opened.
bool OpenFile(const QString& path);

} // namespace platform
