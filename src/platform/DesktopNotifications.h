#pragma once

#include "platform/Notifier.h"

#include <QHash>
#include <QList>
#include <QStringList>

#include <optional>

class QDBusPendingCallWatcher;

namespace platform {

// The desktop's notification service: org.freedesktop.Notifications on the
// session bus. A body is sent as plain text even where the service reads
// markup; a click on the notification needs a service that offers actions.
// No call waits for the bus: the service's capabilities are asked for once
// each time it starts (or at the first notification, when it is started on
// demand), and a notification waits for them in a queue.
class DesktopNotifications final : public Notifier {
    Q_OBJECT

public:
    explicit DesktopNotifications(QObject* parent = nullptr);
    // False when no service is there, as far as is known; a notification that
    // then cannot be shown after all comes back with NotShown.
    bool Show(const QString& summary, const QString& body, quint64 tag) override;

private slots:
    void ActionInvoked(uint id, const QString& action);
    void NotificationClosed(uint id, uint reason);

private:
    struct Notice {
        QString summary;
        QString body;
        quint64 tag = 0;
    };
    void ServiceOwnerChanged(const QString& newOwner);
    void AskCapabilities();
    void CapabilitiesAnswered(QDBusPendingCallWatcher* call, quint64 start);
    void Send(const Notice& notice);

    bool absent = false;                    // the last question found no service
    bool asking = false;
    quint64 serviceStart = 0;               // counts the service's starts, so an answer of an older one is ignored
    std::optional<QStringList> capabilities; // known until the service goes
    QList<Notice> waiting;                  // for the capabilities
    QHash<uint, quint64> tags;              // the service's id of each notification shown, while it shows
};

} // namespace platform
