#pragma once

#include "platform/Notifier.h"

// Notifications as balloon messages at the tray icon, for a desktop without a
// notification service (an X11 tray that embeds the icon, for example).
class TrayBalloon final : public platform::Notifier {
    Q_OBJECT

public:
    using Notifier::Notifier;
    // False while the icon does not show in a notification area.
    bool Show(const QString& summary, const QString& body, quint64 tag) override;

private:
    void BalloonClicked();

    quint64 shownTag = 0; // a new balloon takes the place of the one before
};
