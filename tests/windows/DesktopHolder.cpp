// Holds wine's desktop for as long as it runs, as a user's session holds the
// Windows desktop, where the taskbar is there before a program starts and
// stays between programs. Wine closes a desktop a second after the last
// program on it ends, and with it the desktop's process (explorer.exe, which
// holds the notification area); the next program starts that process anew as
// part of its own start-up. Prints "ready" once the notification area's window
// is there.
//   desktop_holder
#include <windows.h>

#include <cstdio>

int main()
{
    // The first call on the desktop starts its process when none runs.
    GetDesktopWindow();
    while (!FindWindowW(L"Shell_TrayWnd", nullptr))
        Sleep(100);
    std::puts("ready");
    std::fflush(stdout);
    Sleep(INFINITE);
}
