#pragma once

namespace platform {

// The class of the hidden window through which a running Tolvar learns that
// the Windows session ends, and tolvar.com that a Ctrl+C should end it as the
// session's end does.
inline constexpr wchar_t kSessionEndWindowClass[] = L"TolvarSessionEnd";

} // namespace platform
