#pragma once

#include "platform/Notifier.h"

#include <QList>

namespace platform {

// The system's own ways of notifying, best first, with `parent` as their
// parent: the desktop's notification service on Linux; none on Windows, whose
// tray balloon is its notification.
QList<Notifier*> DesktopNotifiers(QObject* parent);

} // namespace platform
