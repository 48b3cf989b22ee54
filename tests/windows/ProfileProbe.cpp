// Reads one key of a profile file with the Windows profile functions and prints
// its value in UTF-8, so that a test can check that Windows reads the job file
// as the program wrote it.
//   profile_probe FILE SECTION KEY
#include <windows.h>

#include <cstdio>
#include <string>

int wmain(int argc, wchar_t* argv[])
{
    if (argc != 4) {
        std::fputs("usage: profile_probe FILE SECTION KEY\n", stderr);
        return 2;
    }
    wchar_t path[MAX_PATH];
    if (!GetFullPathNameW(argv[1], MAX_PATH, path, nullptr))
        return 2;
    wchar_t value[4096];
    const DWORD length = GetPrivateProfileStringW(argv[2], argv[3], L"<missing>", value, 4096, path);
    std::string text(WideCharToMultiByte(CP_UTF8, 0, value, int(length), nullptr, 0, nullptr, nullptr), '\0');
    WideCharToMultiByte(CP_UTF8, 0, value, int(length), text.data(), int(text.size()), nullptr, nullptr);
    std::printf("%s\n", text.c_str());
    return 0;
}
