#include "platform/DesktopNotifications.h"

#include "Version.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusReply>

namespace platform {
namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kDefaultAction = QStringLiteral("default");

// How long a question to the service may take; a notification is never worth a longer wait.
constexpr int kCallTimeoutMs = 1000;

bool ServiceThere(const QDBusConnection& bus)
{
    const QDBusConnectionInterface* daemon = bus.interface();
    return daemon->isServiceRegistered(kService) || daemon->activatableServiceNames().value().contains(kService);
}

QStringList Capabilities(const QDBusConnection& bus)
{
    const QDBusMessage ask = QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("GetCapabilities"));
    const QDBusReply<QStringList> reply = bus.call(ask, QDBus::Block, kCallTimeoutMs);
    return reply.isValid() ? reply.value() : QStringList();
}

} // namespace

DesktopNotifications::DesktopNotifications(QObject* parent)
    : Notifier(parent)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    bus.connect(kService, kPath, kService, QStringLiteral("ActionInvoked"), this, SLOT(ActionInvoked(uint, QString)));
    bus.connect(kService, kPath, kService, QStringLiteral("NotificationClosed"), this,
                SLOT(NotificationClosed(uint, uint)));
}

bool DesktopNotifications::Show(const QString& summary, const QString& body, quint64 tag)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !ServiceThere(bus))
        return false;
    const QStringList capabilities = Capabilities(bus);
    // A service that reads markup in the body would take a URL's "<" or "&" for markup.
    const QString text = capabilities.contains(QStringLiteral("body-markup")) ? body.toHtmlEscaped() : body;
    const QStringList actions = capabilities.contains(QStringLiteral("actions"))
        ? QStringList{kDefaultAction, QStringLiteral("Show")}
        : QStringList();
    QDBusMessage notify = QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("Notify"));
    notify << QStringLiteral("Tolvar") << 0u << QStringLiteral("tolvar") << summary << text << actions
           << QVariantMap{{QStringLiteral("desktop-entry"), QStringLiteral(TOLVAR_APP_ID)}} << -1;
    // The answer is not waited for: the id it brings is needed only for a click.
    auto* call = new QDBusPendingCallWatcher(bus.asyncCall(notify, kCallTimeoutMs), this);
    connect(call, &QDBusPendingCallWatcher::finished, this, [this, tag](QDBusPendingCallWatcher* finished) {
        const QDBusPendingReply<uint> reply = *finished;
        if (reply.isValid())
            tags.insert(reply.value(), tag);
        finished->deleteLater();
    });
    return true;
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
