/*
 * Finds out which notification area the desktop offers and reports when that may have changed.
 * AvailableTray asks the session bus first and the X server second. TrayIconKind keeps its first
 * answer for the life of the process, and from then on IsTrayHostAvailable tests for that kind
 * alone, unless it was None. TrayHostWatcher feeds D-Bus signals and X11 events into one timer,
 * whose timeout emits Changed. A test override is answered before these queries look further and
 * leaves the kept kind untouched.
 */
#include "platform/TrayHost.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusServiceWatcher>
#include <QGuiApplication>
#include <QTimer>

#include <xcb/xcb.h>

#include <cstdlib>
#include <functional>
#include <utility>

namespace platform {
namespace {

const QString kWatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kWatcherPath = QStringLiteral("/StatusNotifierWatcher");

// How long a burst of changes must be quiet before it is reported.
constexpr int kSettleMs = 300;

std::optional<TrayKind>& Override()
{
    static std::optional<TrayKind> kind;
    return kind;
}

// The kind of icon Qt makes in this process, once it has made the first.
std::optional<TrayKind>& ChosenIconKind()
{
    static std::optional<TrayKind> kind;
    return kind;
}

// An error, a timeout or a missing watcher service all count as no host.
bool StatusNotifierHostRegistered()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    QDBusMessage get = QDBusMessage::createMethodCall(kWatcherService, kWatcherPath,
                                                      QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << kWatcherService << QStringLiteral("IsStatusNotifierHostRegistered");
    // Keeps the bus from starting the watcher service merely because it was asked about.
    get.setAutoStartService(false);
    // Blocks the calling thread for up to 2000 ms if the watcher does not answer.
    const QDBusReply<QVariant> reply = bus.call(get, QDBus::Block, 2000);
    return reply.isValid() && reply.value().toBool();
}

// Null without a QGuiApplication or on a platform other than X11, such as Wayland; callers take
// that as no XEmbed tray.
xcb_connection_t* X11Connection()
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t Atom(xcb_connection_t* connection, const QByteArray& name)
{
    // With false for only_if_exists the server creates a missing atom, so a tray that starts later
    // and uses the same name gets the same value. The reply is allocated with malloc and belongs
    // to the caller.
    xcb_intern_atom_reply_t* reply
        = xcb_intern_atom_reply(connection, xcb_intern_atom(connection, false, name.size(), name.constData()), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

// The selection that an XEmbed tray of the display's default screen owns.
xcb_atom_t XEmbedTraySelection(xcb_connection_t* connection)
{
    char* host = nullptr;
    int display = 0;
    int screen = 0;
    // A null name makes xcb read DISPLAY: ":0.1" gives screen 1 and so "_NET_SYSTEM_TRAY_S1". If
    // parsing fails, screen 0 is used.
    if (xcb_parse_display(nullptr, &host, &display, &screen))
        std::free(host);
    return Atom(connection, "_NET_SYSTEM_TRAY_S" + QByteArray::number(screen));
}

bool XEmbedTrayPresent()
{
    xcb_connection_t* connection = X11Connection();
    if (!connection)
        return false;
    xcb_get_selection_owner_reply_t* reply = xcb_get_selection_owner_reply(
        connection, xcb_get_selection_owner(connection, XEmbedTraySelection(connection)), nullptr);
    // A running tray owns the selection, and the X server drops the ownership when the tray's
    // connection ends, so a crashed tray does not count.
    const bool owned = reply && reply->owner != XCB_NONE;
    std::free(reply);
    return owned;
}

} // namespace

TrayKind AvailableTray()
{
    if (Override())
        return *Override();
    if (StatusNotifierHostRegistered())
        return TrayKind::StatusNotifier;
    if (XEmbedTrayPresent())
        return TrayKind::XEmbed;
    return TrayKind::None;
}

bool IsTrayHostAvailable()
{
    if (Override())
        return *Override() != TrayKind::None;
    // Once Qt has chosen the kind of its icons, only a notification area of
    // that kind can show them.
    switch (ChosenIconKind().value_or(TrayKind::None)) {
    case TrayKind::StatusNotifier:
        return StatusNotifierHostRegistered();
    case TrayKind::XEmbed:
        return XEmbedTrayPresent();
    case TrayKind::None:
    case TrayKind::Windows:
        // No kind is chosen yet, or the first icon found no area, so an area of either kind will
        // do.
        break;
    }
    return AvailableTray() != TrayKind::None;
}

TrayKind TrayIconKind()
{
    if (Override())
        return *Override();
    // The answer is kept even if it is None or the desktop changes later: after StatusNotifier, a
    // move to an XEmbed tray still gives StatusNotifier.
    if (!ChosenIconKind())
        ChosenIconKind() = AvailableTray();
    return *ChosenIconKind();
}

bool IsWaylandClient()
{
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

std::optional<TrayKind> SetTrayHostOverride(std::optional<TrayKind> kind)
{
    return std::exchange(Override(), kind);
}

// A new XEmbed tray announces itself with a MANAGER message to the root
// window, which Qt's X11 connection receives.
class TrayHostWatcher::XEmbedAnnouncements final : public QAbstractNativeEventFilter {
public:
    XEmbedAnnouncements(xcb_connection_t* connection, std::function<void()> announced)
        : manager(Atom(connection, "MANAGER"))
        , selection(XEmbedTraySelection(connection))
        , announced(std::move(announced))
    {
        // Installed last, when both atoms are known, so the filter compares events without asking
        // the server again.
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
    ~XEmbedAnnouncements() override { QCoreApplication::instance()->removeNativeEventFilter(this); }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override
    {
        // The casts below hold only for xcb events; other event types have another layout.
        if (eventType != "xcb_generic_event_t")
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        // The top bit marks events sent by another client, as a MANAGER message is; without the
        // mask they would not match.
        if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE)
            return false;
        const auto* client = static_cast<const xcb_client_message_event_t*>(message);
        // The second data word names the selection that has a new owner, so announcements for
        // other selections are passed over.
        if (client->type == manager && client->format == 32 && client->data.data32[1] == selection)
            announced();
        // False even on a match, so that Qt still handles the event.
        return false;
    }

private:
    const xcb_atom_t manager;
    const xcb_atom_t selection;
    const std::function<void()> announced;
};

TrayHostWatcher::TrayHostWatcher(QObject* parent)
    : QObject(parent)
{
    auto* settle = new QTimer(this);
    settle->setSingleShot(true);
    settle->setInterval(kSettleMs);
    connect(settle, &QTimer::timeout, this, &TrayHostWatcher::Changed);
    // Starting a running timer begins its interval again: changes at 0, 200 and 400 ms give one
    // Changed at about 700 ms.
    const auto changed = [settle] { settle->start(); };

    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        auto* service = new QDBusServiceWatcher(kWatcherService, bus, QDBusServiceWatcher::WatchForOwnerChange, this);
        connect(service, &QDBusServiceWatcher::serviceOwnerChanged, settle, changed);
        // QDBusConnection::connect takes its slot as a string, hence SLOT and the timer itself as
        // receiver.
        for (const char* signal : {"StatusNotifierHostRegistered", "StatusNotifierHostUnregistered"})
            bus.connect(kWatcherService, kWatcherPath, kWatcherService, QLatin1String(signal), settle, SLOT(start()));
    }
    // The callback holds a plain pointer to the timer. This member is destroyed before QObject
    // deletes its children, so the filter is gone before the timer is.
    if (xcb_connection_t* connection = X11Connection())
        xembed = std::make_unique<XEmbedAnnouncements>(connection, changed);
}

// Defined here because unique_ptr needs the complete XEmbedAnnouncements to delete it.
TrayHostWatcher::~TrayHostWatcher() = default;

} // namespace platform
