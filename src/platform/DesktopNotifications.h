#pragma once

#include "platform/Notifier.h"

#include <QHash>

namespace platform {

// The desktop's notification service: org.freedesktop.Notifications on the
// session bus. A body is sent as plain text even where the service reads
// markup; a click on the notification needs a service that offers actions.
class DesktopNotifications final : public Notifier {
    Q_OBJECT

public:
    explicit DesktopNotifications(QObject* parent = nullptr);
    bool Show(const QString& summary, const QString& body, quint64 tag) override;

private slots:
    void ActionInvoked(uint id, const QString& action);
    void NotificationClosed(uint id, uint reason);

private:
    QHash<uint, quint64> tags; // the service's id of each notification shown, while it shows
};

} // namespace platform
