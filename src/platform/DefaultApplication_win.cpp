#include "platform/DefaultApplication.h"

#include <QMimeDatabase>

#include <windows.h>
#include <shlwapi.h>

namespace platform {
namespace {

// The executable that the shell's association for `what` (a URL scheme, or a
// file name extension with its dot) opens; empty when there is none.
QString AssociatedExecutable(const QString& what, ASSOCF flags)
{
    const auto* key = reinterpret_cast<const wchar_t*>(what.utf16());
    DWORD length = 0;
    if (AssocQueryStringW(flags, ASSOCSTR_EXECUTABLE, key, L"open", nullptr, &length) != S_FALSE || length == 0)
        return {};
    std::wstring path(length, L'\0');
    if (AssocQueryStringW(flags, ASSOCSTR_EXECUTABLE, key, L"open", path.data(), &length) != S_OK)
        return {};
    path.resize(wcsnlen(path.c_str(), path.size()));
    return QString::fromStdWString(path);
}

} // namespace

QString DefaultApplicationForScheme(const QString& scheme)
{
    return AssociatedExecutable(scheme, ASSOCF_IS_PROTOCOL | ASSOCF_NOTRUNCATE);
}

QString DefaultApplicationForType(const QString& contentType)
{
    // The shell associates file name extensions, not content types.
    const QString suffix = QMimeDatabase().mimeTypeForName(contentType).preferredSuffix();
    return suffix.isEmpty() ? QString() : AssociatedExecutable(u'.' + suffix, ASSOCF_NOTRUNCATE);
}

} // namespace platform
