#include "desktop/TrayBalloon.h"

#include "desktop/modTaskbar.h"

#include <QApplication>
#include <QWidget>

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
    // Where Qt draws the balloon itself (an X11 tray), the balloon's window is
    // titled with its notice, as a notification is, so that tools that list
    // windows (and the tests) tell it from a tooltip.
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->inherits("QBalloonTip") && window->isVisible())
            window->setWindowTitle(summary);
    }
    return true;
}

void TrayBalloon::BalloonClicked()
{
    emit Clicked(shownTag);
}
