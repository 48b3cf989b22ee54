#include "platform/ShutdownSignals.h"

#include "platform/SessionEndWindow_win.h"

#include <windows.h>

namespace platform {
namespace {

// Windows tells every top-level window, hidden ones too, that the session ends,
// and ends the process once the window has answered WM_ENDSESSION: the
// shutdown sequence runs before the answer.
LRESULT CALLBACK SessionWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_QUERYENDSESSION)
        return TRUE;
    if (message == WM_ENDSESSION) {
        if (wParam)
            if (auto* owner = reinterpret_cast<ShutdownSignals*>(GetWindowLongPtrW(window, GWLP_USERDATA)))
                emit owner->Requested();
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

} // namespace

// The end of the Windows session reaches a hidden top-level window of its own
// (a message-only window is not told), whose WM_ENDSESSION becomes Requested.
ShutdownSignals::ShutdownSignals(QObject* parent)
    : QObject(parent)
{
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = SessionWindowProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = kSessionEndWindowClass;
    RegisterClassW(&windowClass);
    HWND window = CreateWindowExW(WS_EX_TOOLWINDOW, kSessionEndWindowClass, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                  windowClass.hInstance, nullptr);
    if (window)
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    sessionWindow_ = window;
}

ShutdownSignals::~ShutdownSignals()
{
    DestroyWindow(static_cast<HWND>(sessionWindow_));
}

} // namespace platform
