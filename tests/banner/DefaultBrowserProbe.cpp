// Prints the default browser that the lookup finds in this process's environment.
// The lookup test runs it once per prepared home, as the desktop's settings are
// read once per process.
#include "banner/modDefaultBrowser.h"

#include <cstdio>

int main()
{
    std::fputs(modDefaultBrowser::GetDefaultBrowser().toLocal8Bit().constData(), stdout);
    return 0;
}
