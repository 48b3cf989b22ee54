#include "desktop/modTaskbar.h"

#include "app/frmMain.h"

namespace modTaskbar {

bool bHooked = false;
QPointer<frmMain> hWndHooked;

namespace {

// The icon present in the notification area, from AddTrayIcon to RemoveTrayIcon.
QPointer<QSystemTrayIcon> nid;

} // namespace

void AddTrayIcon(frmMain* hWnd, const QIcon& hIcon, const QString& szTip)
{
    if (nid)
        return;
    nid = new QSystemTrayIcon(hIcon, hWnd);
    nid->setToolTip(szTip);
    // Every tray host shows the context menu on its own (XEmbed trays on the
    // press, StatusNotifier hosts through their menu export).
    nid->setContextMenu(hWnd->RCPOPUP);
    // The notifications are the window's; only the tray hook acts on them, and
    // they never mix with the window's own mouse events.
    QObject::connect(nid, &QSystemTrayIcon::activated, hWnd, [hWnd](QSystemTrayIcon::ActivationReason reason) {
        if (bHooked && hWndHooked == hWnd)
            TrayWindowProc(reason);
    });
    // Without a notification area yet the icon waits and appears with the host.
    nid->show();
}

void RemoveTrayIcon()
{
    if (!nid)
        return;
    nid->hide();
    delete nid;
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
    switch (reason) {
    case QSystemTrayIcon::Context:
        hWndHooked->SysTrayMouseEventHandler();
        break;
    case QSystemTrayIcon::DoubleClick:
        hWndHooked->ShowOptionsWindow();
        break;
    default:
        // A single click, also the one that starts a double-click, does nothing.
        break;
    }
}

} // namespace modTaskbar
