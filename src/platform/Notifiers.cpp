/*
 * Supplies a single notifier, created anew at each call.
 */
#include "platform/Notifiers.h"

#include "platform/DesktopNotifications.h"

namespace platform {

QList<Notifier*> DesktopNotifiers(QObject* parent)
{
    return {new DesktopNotifications(parent)};
}

} // namespace platform
