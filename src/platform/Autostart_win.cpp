#include "platform/Autostart.h"

#include <windows.h>

namespace platform {
namespace {

// The current user's Run key: Windows starts each command in it at log-on.
constexpr wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

const wchar_t* Wide(const QString& text)
{
    return reinterpret_cast<const wchar_t*>(text.utf16());
}

} // namespace

std::optional<QString> ReadStartupCommand(const QString& name)
{
    DWORD bytes = 0;
    const DWORD flags = RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND;
    if (RegGetValueW(HKEY_CURRENT_USER, kRunKey, Wide(name), flags, nullptr, nullptr, &bytes) != ERROR_SUCCESS)
        return std::nullopt;
    std::wstring value(bytes / sizeof(wchar_t), L'\0');
    if (RegGetValueW(HKEY_CURRENT_USER, kRunKey, Wide(name), flags, nullptr, value.data(), &bytes) != ERROR_SUCCESS)
        return std::nullopt;
    value.resize(wcsnlen(value.c_str(), value.size()));
    return QString::fromStdWString(value);
}

void SaveStartupCommand(const QString& name, const QString& command)
{
    const DWORD bytes = DWORD((command.size() + 1) * sizeof(wchar_t));
    RegSetKeyValueW(HKEY_CURRENT_USER, kRunKey, Wide(name), REG_SZ, Wide(command), bytes);
}

void DeleteStartupCommand(const QString& name)
{
    RegDeleteKeyValueW(HKEY_CURRENT_USER, kRunKey, Wide(name));
}

} // namespace platform
