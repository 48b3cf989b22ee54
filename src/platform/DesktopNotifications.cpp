#include "platform/DesktopNotifications.h"

#include "Version.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>

namespace platform {
namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kDefaultAction = QStringLiteral("default");

// How long the service may take to start and tell its capabilities; one that
// takes longer is not there.
constexpr int kStartTimeoutMs = 5000;

} // namespace

DesktopNotifications::DesktopNotifications(QObject* parent)
    : Notifier(parent)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        absent = true;
        return;
    }
    bus.connect(kService, kPath, kService, QStringLiteral("ActionInvoked"), this, SLOT(ActionInvoked(uint, QString)));
    bus.connect(kService, kPath, kService, QStringLiteral("NotificationClosed"), this,
                SLOT(NotificationClosed(uint, uint)));
    auto* watcher = new QDBusServiceWatcher(kService, bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString&, const QString& newOwner) { ServiceOwnerChanged(newOwner); });
}

// A service that starts or ends forgets the notifications it showed: their ids
// may come again from another program's notifications.
void DesktopNotifications::ServiceOwnerChanged(const QString& newOwner)
{
    ++serviceStart;
    asking = false;
    tags.clear();
    capabilities.reset();
    absent = false; // one started on demand may come back
    if (!newOwner.isEmpty())
        AskCapabilities();
}

void DesktopNotifications::AskCapabilities()
{
    asking = true;
    const QDBusMessage ask = QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("GetCapabilities"));
    auto* call = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(ask, kStartTimeoutMs), this);
    connect(call, &QDBusPendingCallWatcher::finished, this,
            [this, start = serviceStart](QDBusPendingCallWatcher* finished) { CapabilitiesAnswered(finished, start); });
}

void DesktopNotifications::CapabilitiesAnswered(QDBusPendingCallWatcher* call, quint64 start)
{
    call->deleteLater();
    if (start != serviceStart)
        return;
    asking = false;
    const QDBusPendingReply<QStringList> reply = *call;
    const QDBusError::ErrorType error = reply.isError() ? reply.error().type() : QDBusError::NoError;
    absent = error == QDBusError::ServiceUnknown || error == QDBusError::NoReply || error == QDBusError::Timeout;
    const QList<Notice> notices = std::exchange(waiting, {});
    if (absent) {
        for (const Notice& notice : notices)
            emit NotShown(notice.summary, notice.body, notice.tag);
        return;
    }
    // A service that cannot tell gets the plainest notification.
    capabilities = reply.isError() ? QStringList() : reply.value();
    for (const Notice& notice : notices)
        Send(notice);
}

bool DesktopNotifications::Show(const QString& summary, const QString& body, quint64 tag)
{
    if (absent)
        return false;
    if (capabilities) {
        Send({summary, body, tag});
        return true;
    }
    waiting.append({summary, body, tag});
    if (!asking)
        AskCapabilities();
    return true;
}

void DesktopNotifications::Send(const Notice& notice)
{
    // A service that reads markup in the body would take a URL's "<" or "&" for markup.
    const QString text = capabilities->contains(QStringLiteral("body-markup")) ? notice.body.toHtmlEscaped() : notice.body;
    const QStringList actions = capabilities->contains(QStringLiteral("actions"))
        ? QStringList{kDefaultAction, QStringLiteral("Show")}
        : QStringList();
    QDBusMessage notify = QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("Notify"));
    notify << QStringLiteral("Tolvar") << 0u << QStringLiteral("tolvar") << notice.summary << text << actions
           << QVariantMap{{QStringLiteral("desktop-entry"), QStringLiteral(TOLVAR_APP_ID)}} << -1;
    // The answer brings the id, needed for a click; nothing waits for it, so a
    // busy service gets the bus's whole time to give it. An error answer leaves
    // the notification to another way of notifying; no answer at all does not:
    // the service has the notification and may show it yet, and another way
    // would show it twice.
    const auto answered = [this, notice, start = serviceStart](const QDBusPendingReply<uint>& reply) {
        const QDBusError::ErrorType error = reply.isError() ? reply.error().type() : QDBusError::NoError;
        if (error == QDBusError::NoReply || error == QDBusError::Timeout)
            return;
        if (error != QDBusError::NoError)
            emit NotShown(notice.summary, notice.body, notice.tag);
        else if (start == serviceStart)
            tags.insert(reply.value(), notice.tag);
    };
    auto* call = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(notify), this);
    // An answer that came before the watcher existed would reach it two events
    // later, behind a click on the notification that came right after it: it
    // is taken now. Any later answer comes in its place among the bus's events.
    if (call->isFinished()) {
        answered(*call);
        delete call;
        return;
    }
    connect(call, &QDBusPendingCallWatcher::finished, this, [answered](QDBusPendingCallWatcher* finished) {
        finished->deleteLater();
        answered(*finished);
    });
}

void DesktopNotifications::ActionInvoked(uint id, const QString& action)
{
    const auto tag = tags.constFind(id);
    if (action == kDefaultAction && tag != tags.cend())
        emit Clicked(*tag);
}

void DesktopNotifications::NotificationClosed(uint id, uint)
{
    tags.remove(id);
}

} // namespace platform
