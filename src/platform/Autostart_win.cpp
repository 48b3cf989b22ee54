#include "platform/Autostart.h"

#include <windows.h>

namespace platform {

const Qt::CaseSensitivity kPathCase = Qt::CaseInsensitive;

namespace {

// The current user's Run key: Windows starts each command in it at log-on.
constexpr wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
// Where Task Manager keeps the user's switch for each of them: 12 bytes, the
// first even while the entry is on; no value counts as on.
constexpr wchar_t kApprovedKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";

// The system's text for an error code.
QString ErrorText(LSTATUS code)
{
    wchar_t* text = nullptr;
    FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                   DWORD(code), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    const QString reason = text ? QString::fromWCharArray(text).trimmed() : QStringLiteral("error %1").arg(code);
    LocalFree(text);
    return reason;
}

bool SwitchedOff(const QString& name)
{
    BYTE state[12] = {};
    DWORD bytes = sizeof state;
    return RegGetValueW(HKEY_CURRENT_USER, kApprovedKey, reinterpret_cast<const wchar_t*>(name.utf16()), RRF_RT_REG_BINARY,
                        nullptr, state, &bytes) == ERROR_SUCCESS
        && bytes > 0 && (state[0] & 1) != 0;
}

const wchar_t* Wide(const QString& text)
{
    return reinterpret_cast<const wchar_t*>(text.utf16());
}

} // namespace

std::optional<QString> ReadStartupCommand(const QString& name)
{
    DWORD bytes = 0;
    const DWORD flags = RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND;
    if (SwitchedOff(name) || RegGetValueW(HKEY_CURRENT_USER, kRunKey, Wide(name), flags, nullptr, nullptr, &bytes) != ERROR_SUCCESS)
        return std::nullopt;
    std::wstring value(bytes / sizeof(wchar_t), L'\0');
    if (RegGetValueW(HKEY_CURRENT_USER, kRunKey, Wide(name), flags, nullptr, value.data(), &bytes) != ERROR_SUCCESS)
        return std::nullopt;
    value.resize(wcsnlen(value.c_str(), value.size()));
    return QString::fromStdWString(value);
}

std::optional<QString> SaveStartupCommand(const QString& name, const QString& command)
{
    const DWORD bytes = DWORD((command.size() + 1) * sizeof(wchar_t));
    if (const LSTATUS written = RegSetKeyValueW(HKEY_CURRENT_USER, kRunKey, Wide(name), REG_SZ, Wide(command), bytes);
        written != ERROR_SUCCESS)
        return ErrorText(written);
    // The user's switch goes back on: without a value the entry is on.
    if (const LSTATUS removed = RegDeleteKeyValueW(HKEY_CURRENT_USER, kApprovedKey, Wide(name));
        removed != ERROR_SUCCESS && removed != ERROR_FILE_NOT_FOUND && removed != ERROR_PATH_NOT_FOUND)
        return ErrorText(removed);
    return std::nullopt;
}

std::optional<QString> DeleteStartupCommand(const QString& name)
{
    if (const LSTATUS removed = RegDeleteKeyValueW(HKEY_CURRENT_USER, kRunKey, Wide(name));
        removed != ERROR_SUCCESS && removed != ERROR_FILE_NOT_FOUND)
        return ErrorText(removed);
    return std::nullopt;
}

} // namespace platform
