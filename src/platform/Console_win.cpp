#include "platform/Console.h"

#include <windows.h>

#include <cstdio>
#include <fcntl.h>
#include <io.h>

namespace platform {

void AttachToConsole()
{
    // Standard handles that lead somewhere already (a file, a pipe, or the
    // console's own, which tolvar.com hands over) are kept; each of the others
    // goes to the console, so that standard error still shows when only
    // standard output is redirected, and the other way round.
    const bool outNowhere = GetFileType(GetStdHandle(STD_OUTPUT_HANDLE)) == FILE_TYPE_UNKNOWN;
    const bool errNowhere = GetFileType(GetStdHandle(STD_ERROR_HANDLE)) == FILE_TYPE_UNKNOWN;
    if ((outNowhere || errNowhere) && AttachConsole(ATTACH_PARENT_PROCESS)) {
        if (outNowhere)
            std::freopen("CONOUT$", "w", stdout);
        if (errNowhere)
            std::freopen("CONOUT$", "w", stderr);
    }
    // The text writes its own line ends (CSV's are CR LF): the C library adds none.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
}

} // namespace platform
