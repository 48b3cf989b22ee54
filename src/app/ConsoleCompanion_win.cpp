// tolvar.com, the console companion of tolvar.exe. cmd.exe does not wait for a
// windowed program such as tolvar.exe: its prompt would come back before the
// lines of a report, and %ERRORLEVEL% would stay unset. Typed as "tolvar", cmd
// finds tolvar.com before tolvar.exe; this starts tolvar.exe from its own folder
// with the same arguments and standard handles, waits for it and ends with its
// exit status. Ctrl+C and Ctrl+Break end both.
#include "platform/SessionEndWindow_win.h"

#include <windows.h>

#include <string>

namespace {

PROCESS_INFORMATION child{};

// The hidden window of a running Tolvar started as the child, if it has one.
HWND SessionEndWindowOfChild()
{
    HWND window = nullptr;
    while ((window = FindWindowExW(nullptr, window, platform::kSessionEndWindowClass, nullptr))) {
        DWORD process = 0;
        GetWindowThreadProcessId(window, &process);
        if (process == child.dwProcessId)
            return window;
    }
    return nullptr;
}

// A running Tolvar ends as at the end of the session, saving its jobs, and this
// program then ends with it; anything else (a report) ends at once, and so does
// this program, through the default handler.
BOOL WINAPI EndChildOnInterrupt(DWORD event)
{
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT)
        return FALSE;
    if (HWND window = SessionEndWindowOfChild(); window && PostMessageW(window, WM_ENDSESSION, TRUE, 0))
        return TRUE;
    TerminateProcess(child.hProcess, STATUS_CONTROL_C_EXIT);
    return FALSE;
}

// The arguments exactly as given, quotes and all: the command line after this
// program's name, which ends at its closing quote when it starts with one and
// at the first blank otherwise.
const wchar_t* ArgumentsAsGiven()
{
    const wchar_t* rest = GetCommandLineW();
    if (*rest == L'"') {
        do
            ++rest;
        while (*rest && *rest != L'"');
        return *rest ? rest + 1 : rest;
    }
    while (*rest && *rest != L' ' && *rest != L'\t')
        ++rest;
    return rest;
}

// The windowed program beside this one: this program's path with .exe for .com.
std::wstring WindowedProgram()
{
    std::wstring path(MAX_PATH, L'\0');
    DWORD length = 0;
    while ((length = GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()))) == path.size())
        path.resize(path.size() * 2);
    path.resize(length);
    const size_t name = path.rfind(L'\\') + 1;
    const size_t extension = path.rfind(L'.');
    path.replace(extension != std::wstring::npos && extension > name ? extension : path.size(), std::wstring::npos,
                 L".exe");
    return path;
}

void WriteError(const std::wstring& text)
{
    const HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    DWORD written = 0;
    if (GetConsoleMode(err, &mode)) {
        WriteConsoleW(err, text.data(), DWORD(text.size()), &written, nullptr);
        return;
    }
    // A file or a pipe gets UTF-8, as from tolvar.exe.
    std::string bytes(WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), bytes.data(), int(bytes.size()), nullptr, nullptr);
    WriteFile(err, bytes.data(), DWORD(bytes.size()), &written, nullptr);
}

std::wstring SystemMessage(DWORD code)
{
    wchar_t* buffer = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
        reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text = length ? std::wstring(buffer, length) : L"error " + std::to_wstring(code);
    LocalFree(buffer);
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L'.'))
        text.pop_back();
    return text;
}

} // namespace

int main()
{
    const std::wstring program = WindowedProgram();
    std::wstring commandLine = L"\"" + program + L"\"" + ArgumentsAsGiven();

    // A windowed program gets the standard handles only when they are handed
    // over, and only inheritable ones can be.
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    for (HANDLE handle : {startup.hStdInput, startup.hStdOutput, startup.hStdError})
        if (handle && handle != INVALID_HANDLE_VALUE)
            SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);

    if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                        &child)) {
        WriteError(L"tolvar: " + program + L" could not be started: " + SystemMessage(GetLastError()) + L"\n");
        return 1;
    }
    SetConsoleCtrlHandler(EndChildOnInterrupt, TRUE);

    WaitForSingleObject(child.hProcess, INFINITE);
    DWORD status = 1;
    GetExitCodeProcess(child.hProcess, &status);
    return int(status);
}
