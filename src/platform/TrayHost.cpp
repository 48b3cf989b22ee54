#include "platform/TrayHost.h"

#include <QSystemTrayIcon>

#include <utility>

namespace platform {
namespace {

std::optional<bool>& Override()
{
    static std::optional<bool> available;
    return available;
}

} // namespace

bool IsTrayHostAvailable()
{
    return Override().value_or(QSystemTrayIcon::isSystemTrayAvailable());
}

std::optional<bool> SetTrayHostOverride(std::optional<bool> available)
{
    return std::exchange(Override(), available);
}

} // namespace platform
