#include "desktop/modTaskbar.h"

#include "app/frmMain.h"
#include "platform/TrayHost.h"

#include <optional>

namespace modTaskbar {

bool bHooked = false;
QPointer<frmMain> hWndHooked;

namespace {

// What AddTrayIcon was given, kept until RemoveTrayIcon.
struct TrayIconRecord {
    QPointer<frmMain> hWnd;
    QIcon hIcon;
    QString szTip;
};
std::optional<TrayIconRecord> nid;

// Qt's icon for the record, made once a notification area is there, and the
// kind of notification area that shows it.
QPointer<QSystemTrayIcon> trayIcon;
platform::TrayKind trayIconKind = platform::TrayKind::None;

// Tells when a notification area appears or restarts, while there is a record.
QPointer<platform::TrayHostWatcher> trayHostWatcher;

// Makes Qt's icon for the record once a notification area can show it. Qt
// chooses between a D-Bus item and an XEmbed window when it makes its first
// icon, so no icon is made before a notification area is there; after that,
// Qt's icon follows the notification area as it goes and comes back.
void ShowIconWhenTrayIsThere()
{
    if (!nid || !nid->hWnd || trayIcon || !platform::IsTrayHostAvailable())
        return;
    frmMain* hWnd = nid->hWnd;
    trayIcon = new QSystemTrayIcon(nid->hIcon, hWnd);
    trayIconKind = platform::TrayIconKind();
    trayIcon->setToolTip(nid->szTip);
    // Every tray host shows the context menu on its own (XEmbed trays on the
    // press, StatusNotifier hosts through their menu export).
    trayIcon->setContextMenu(hWnd->RCPOPUP);
    // The notifications are the window's; only the tray hook acts on them, and
    // they never mix with the window's own mouse events.
    QObject::connect(trayIcon, &QSystemTrayIcon::activated, hWnd, [hWnd](QSystemTrayIcon::ActivationReason reason) {
        if (bHooked && hWndHooked == hWnd)
            TrayWindowProc(reason);
    });
    trayIcon->show();
}

} // namespace

void AddTrayIcon(frmMain* hWnd, const QIcon& hIcon, const QString& szTip)
{
    if (nid)
        return;
    nid = TrayIconRecord{hWnd, hIcon, szTip};
    trayHostWatcher = new platform::TrayHostWatcher(hWnd);
    QObject::connect(trayHostWatcher, &platform::TrayHostWatcher::Changed, hWnd, &ShowIconWhenTrayIsThere);
    ShowIconWhenTrayIsThere();
}

void RemoveTrayIcon()
{
    if (!nid)
        return;
    nid.reset();
    delete trayHostWatcher;
    if (trayIcon) {
        trayIcon->hide();
        delete trayIcon;
    }
}

void ModifyTrayIcon(const QIcon& hIcon, const QString& szTip)
{
    if (!nid)
        return;
    nid->hIcon = hIcon;
    nid->szTip = szTip;
    if (trayIcon) {
        trayIcon->setIcon(hIcon);
        trayIcon->setToolTip(szTip);
    }
}

QSystemTrayIcon* ShownTrayIcon()
{
    return trayIcon && trayIcon->isVisible() && platform::IsTrayHostAvailable() ? trayIcon.data() : nullptr;
}

void HookWindow(frmMain* hWnd)
{
    if (bHooked)
        return;
    hWndHooked = hWnd;
    bHooked = true;
}

void UnhookWindow()
{
    if (!bHooked)
        return;
    hWndHooked = nullptr;
    bHooked = false;
}

void TrayWindowProc(QSystemTrayIcon::ActivationReason reason)
{
    if (!hWndHooked)
        return;
    const bool statusNotifier = trayIconKind == platform::TrayKind::StatusNotifier;
    switch (reason) {
    case QSystemTrayIcon::Context:
        // A Wayland client cannot place a menu beside the icon: there the
        // host shows the menu that the icon exports.
        if (!(statusNotifier && platform::IsWaylandClient()))
            hWndHooked->SysTrayMouseEventHandler();
        break;
    case QSystemTrayIcon::Trigger:
        // On an XEmbed tray a single click, also the one that starts a
        // double-click, does nothing.
        if (statusNotifier)
            hWndHooked->ShowOptionsWindow();
        break;
    case QSystemTrayIcon::DoubleClick:
        hWndHooked->ShowOptionsWindow();
        break;
    default:
        break;
    }
}

} // namespace modTaskbar
