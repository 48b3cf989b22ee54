#include "desktop/TrayBalloon.h"

#include "desktop/modTaskbar.h"

namespace {

constexpr int kBalloonMs = 10000;

} // namespace

bool TrayBalloon::Show(const QString& summary, const QString& body, quint64 tag)
{
    QSystemTrayIcon* icon = modTaskbar::ShownTrayIcon();
    if (!icon || !QSystemTrayIcon::supportsMessages())
        return false;
    shownTag = tag;
    connect(icon, &QSystemTrayIcon::messageClicked, this, &TrayBalloon::BalloonClicked, Qt::UniqueConnection);
    icon->showMessage(summary, body, QSystemTrayIcon::Information, kBalloonMs);
    return true;
}

void TrayBalloon::BalloonClicked()
{
    emit Clicked(shownTag);
}
