#pragma once

#include <QIcon>
#include <QPointer>
#include <QString>
#include <QSystemTrayIcon>

class frmMain;

// The program's icon in the notification area, and the tray hook that turns the
// icon's notifications into the options window's actions.
namespace modTaskbar {

// The icon's tip; a second line tells of trouble.
inline const QString kTip = QStringLiteral("Tolvar");

// True while TrayWindowProc handles the tray notifications of hWndHooked.
extern bool bHooked;
extern QPointer<frmMain> hWndHooked;

// Shows the icon with its tip; RCPOPUP of hWnd is its context menu and its
// notifications go to hWnd. While an icon is present this changes nothing.
// Without a notification area the icon waits for one; a notification area
// that appears later, or restarts, gets it.
void AddTrayIcon(frmMain* hWnd, const QIcon& hIcon, const QString& szTip);

// Takes the icon out of the notification area; nothing happens when there is none.
void RemoveTrayIcon();

// Changes the icon and its tip while there is a record: at once where the icon
// shows, and in a notification area that appears later. A StatusNotifier host
// is told and reads the new pixmaps and tip.
void ModifyTrayIcon(const QIcon& hIcon, const QString& szTip);

// Qt's icon while it shows in a notification area, else null.
QSystemTrayIcon* ShownTrayIcon();

// Puts TrayWindowProc in front of hWnd's handling of tray notifications. While
// the hook is installed a second call does nothing.
void HookWindow(frmMain* hWnd);

// Removes the hook; nothing happens when none is installed.
void UnhookWindow();

// A tray notification: a right-button press opens the tray menu, a left
// double-click shows the options window; on an XEmbed tray a single click does
// nothing. A StatusNotifier host reports each left click as one activation and
// never a double-click, so there the activation shows the window; on Wayland
// such a host shows the menu that the icon exports.
void TrayWindowProc(QSystemTrayIcon::ActivationReason reason);

} // namespace modTaskbar
