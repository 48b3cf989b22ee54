#include "platform/Console.h"

#include <windows.h>

#include <cstdio>

namespace platform {

void AttachToConsole()
{
    // Standard handles that lead somewhere already (a file, a pipe) are kept.
    if (GetFileType(GetStdHandle(STD_OUTPUT_HANDLE)) != FILE_TYPE_UNKNOWN)
        return;
    if (AttachConsole(ATTACH_PARENT_PROCESS)) {
        std::freopen("CONOUT$", "w", stdout);
        std::freopen("CONOUT$", "w", stderr);
    }
}

} // namespace platform
