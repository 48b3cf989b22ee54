#include "platform/TrayHost.h"

#include <QGuiApplication>
#include <QSystemTrayIcon>

#include <utility>

namespace platform {
namespace {

std::optional<TrayKind>& Override()
{
    static std::optional<TrayKind> kind;
    return kind;
}

} // namespace

TrayKind AvailableTray()
{
    if (Override())
        return *Override();
    return QSystemTrayIcon::isSystemTrayAvailable() ? TrayKind::Windows : TrayKind::None;
}

bool IsTrayHostAvailable()
{
    return AvailableTray() != TrayKind::None;
}

TrayKind TrayIconKind()
{
    return AvailableTray();
}

bool IsWaylandClient()
{
    return false;
}

std::optional<TrayKind> SetTrayHostOverride(std::optional<TrayKind> kind)
{
    return std::exchange(Override(), kind);
}

// Qt adds its icons again by itself when the taskbar restarts (Explorer sends
// "TaskbarCreated"), so there is nothing to watch here.
class TrayHostWatcher::XEmbedAnnouncements {};

TrayHostWatcher::TrayHostWatcher(QObject* parent)
    : QObject(parent)
{
}

TrayHostWatcher::~TrayHostWatcher() = default;

} // namespace platform
