/*
 * Gives an empty list, so callers find nothing to try.
 */
#include "platform/Notifiers.h"

namespace platform {

QList<Notifier*> DesktopNotifiers(QObject*)
{
    return {};
}

} // namespace platform
