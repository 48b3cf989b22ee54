#pragma once

#include <QObject>

#include <memory>
#include <optional>

namespace platform {

// The kinds of notification area a desktop may offer.
enum class TrayKind {
    None,
    XEmbed,         // an X11 tray that embeds the icon's own small window
    StatusNotifier, // a StatusNotifierItem host on the session bus (D-Bus)
    Windows,        // the Windows taskbar's: a click, then a double-click, as on XEmbed
};

// The notification area the desktop offers right now. A StatusNotifier host
// comes first: where one is registered, Qt makes the icon a D-Bus item.
TrayKind AvailableTray();

// Whether the desktop has a notification area that can show the program's
// icon right now: any, until the first icon is made; after that, one of the
// kind that Qt chose for its icons.
bool IsTrayHostAvailable();

// The kind of every tray icon this program makes. Qt chooses it once, with the
// first icon, by the check that AvailableTray makes; call this when an icon is
// made.
TrayKind TrayIconKind();

// Whether the program runs as a Wayland client: it cannot place a menu at a
// point of the screen, is not told the size of the frame the compositor draws,
// and comes to the front only where the compositor lets it.
bool IsWaylandClient();

// Tests pretend that a notification area of the given kind is there (or none);
// std::nullopt gives the real answer again. Returns the previous setting.
std::optional<TrayKind> SetTrayHostOverride(std::optional<TrayKind> kind);

// Reports notification areas that appear, go away or restart: the
// StatusNotifier watcher service and its hosts on the session bus, and the
// announcement of a new XEmbed tray on X11. A burst of changes (a panel that
// restarts) is reported once, when it has settled.
class TrayHostWatcher final : public QObject {
    Q_OBJECT

public:
    explicit TrayHostWatcher(QObject* parent = nullptr);
    ~TrayHostWatcher() override;

signals:
    void Changed();

private:
    class XEmbedAnnouncements;
    std::unique_ptr<XEmbedAnnouncements> xembed;
};

} // namespace platform
