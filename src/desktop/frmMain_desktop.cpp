#include "app/frmMain.h"

#include "desktop/HelpTexts.h"
#include "desktop/frmLog.h"
#include "desktop/modRegister.h"
#include "desktop/modTaskbar.h"
#include "platform/MessageBox.h"
#include "platform/TrayHost.h"

#include <QCloseEvent>
#include <QCursor>
#include <QMenu>
#include <QMenuBar>
#include <QShortcut>
#include <QTimer>
#include <QWindow>

namespace {

QMenu* AddMenu(QMenuBar* bar, const char* name, const QString& caption)
{
    QMenu* menu = bar->addMenu(caption);
    menu->setObjectName(QLatin1String(name));
    return menu;
}

QAction* AddItem(QMenu* menu, const char* name, const QString& caption)
{
    QAction* item = menu->addAction(caption);
    item->setObjectName(QLatin1String(name));
    return item;
}

// Shows a window, or brings it to the front where it is. A Wayland compositor
// raises a window only on a request that carries a token of a recent user
// action (xdg-activation, which Qt asks for where the compositor offers it);
// otherwise the window stays where it is, as it is, and is not shown anew,
// which would have the compositor place it as a new window.
void BringToFront(QWidget* window)
{
    window->show();
    window->raise();
    window->activateWindow();
}

} // namespace

void frmMain::BuildMenus()
{
    // Every title and item has its underlined letter, unique in its menu, and
    // the menu bar's differ from the window's controls' (About takes B, as
    // Add takes A).
    // The tray's pop-up menu belongs to the window but is never in its menu bar.
    RCPOPUP = new QMenu(QStringLiteral("a"), this);
    RCPOPUP->setObjectName(QStringLiteral("RCPOPUP"));
    mnuOptions = AddItem(RCPOPUP, "mnuOptions", QStringLiteral("&Options"));
    mnuLog = AddItem(RCPOPUP, "mnuLog", QStringLiteral("&View Log"));
    mnuQuit = AddItem(RCPOPUP, "mnuQuit", QStringLiteral("&Shut Down"));

    aa = AddMenu(menuBar(), "aa", QStringLiteral("&File"));
    mnuImport = AddItem(aa, "mnuImport", QStringLiteral("&Import Jobs..."));
    mnuExport = AddItem(aa, "mnuExport", QStringLiteral("&Export Jobs..."));
    mnuLog2 = AddItem(aa, "mnuLog2", QStringLiteral("&Log"));
    mnuClose = AddItem(aa, "mnuClose", QStringLiteral("&Close Options"));
    mnuQuit2 = AddItem(aa, "mnuQuit2", QStringLiteral("&Shut Down"));
    mnuOptions2 = AddMenu(menuBar(), "mnuOptions2", QStringLiteral("&Options"));
    mnuStart = AddItem(mnuOptions2, "mnuStart", QStringLiteral("&Start with Windows"));
    mnuStart->setCheckable(true);
    mnuNotify = AddItem(mnuOptions2, "mnuNotify", QStringLiteral("&Notify When Jobs Fail"));
    mnuNotify->setCheckable(true);
    mnuNotify->setChecked(true);
    ab = AddMenu(menuBar(), "ab", QStringLiteral("&Help"));
    mnuHelp = AddItem(ab, "mnuHelp", QStringLiteral("&Help"));
    ac = AddMenu(menuBar(), "ac", QStringLiteral("A&bout"));
    mnuAbout = AddItem(ac, "mnuAbout", QStringLiteral("&About"));

    // F10 opens the first menu of the menu bar, as Alt+F does.
    auto* menuKey = new QShortcut(QKeySequence(Qt::Key_F10), this);
    connect(menuKey, &QShortcut::activated, this, [this] { menuBar()->setActiveAction(aa->menuAction()); });

    connect(mnuOptions, &QAction::triggered, this, &frmMain::ShowOptionsWindow);
    connect(mnuLog, &QAction::triggered, this, &frmMain::ShowLogWindow);
    connect(mnuQuit, &QAction::triggered, this, [this] { ShutDown(ShutdownOrigin::User); });
    connect(mnuImport, &QAction::triggered, this, &frmMain::mnuImport_Click);
    connect(mnuExport, &QAction::triggered, this, &frmMain::mnuExport_Click);
    connect(mnuLog2, &QAction::triggered, this, &frmMain::ShowLogWindow);
    connect(mnuClose, &QAction::triggered, this, &frmMain::HideOptionsWindow);
    connect(mnuQuit2, &QAction::triggered, mnuQuit, &QAction::trigger);
    // The check mark has turned already; once written, it shows what is read back.
    connect(mnuStart, &QAction::triggered, this, [this](bool checked) {
        const std::optional<QString> failure = checked
            ? modRegister::RegisterStartup(context.BaseName(), modRegister::StartupCommand(context.programPath))
            : modRegister::UnregisterStartup(context.BaseName());
        ShowStartupRegistration();
        if (failure)
            platform::ShowMessage(*failure);
    });
    // The choice is kept in the job file, with jobs in the list or without.
    connect(mnuNotify, &QAction::triggered, this, [this](bool checked) {
        Jobs.SetNotify(checked);
        SaveJobFile(false);
    });
    connect(mnuHelp, &QAction::triggered, this, [] { platform::ShowMessage(HelpText()); });
    connect(mnuAbout, &QAction::triggered, this, [] { platform::ShowMessage(AboutText()); });
}

void frmMain::InstallWindowHooks()
{
    // The window's own hook (minimize and close, in WindowStateChanged and closeEvent)
    // is part of the window; the tray hook goes in front of it.
    modTaskbar::HookWindow(this);
}

void frmMain::AddTrayIconAtStartUp()
{
    modTaskbar::AddTrayIcon(this, windowIcon(), modTaskbar::kTip);

    // The icon appears whenever a notification area does; until then the
    // program would be hidden with no way in, so after a while without one the
    // options window shows itself.
    auto* wait = new QTimer(this);
    wait->setObjectName(QStringLiteral("TrayHostWait"));
    wait->setSingleShot(true);
    wait->setInterval(kTrayHostWaitMs);
    connect(wait, &QTimer::timeout, this, [this] {
        if (!IsUnloaded() && !platform::IsTrayHostAvailable())
            ShowOptionsWindow();
    });
    wait->start();
}

void frmMain::ShowStartupRegistration()
{
    mnuStart->setChecked(modRegister::IsStartupRegistered(context.BaseName(), modRegister::StartupCommand(context.programPath)));
}

void frmMain::RemoveWindowHooks()
{
    modTaskbar::UnhookWindow();
}

void frmMain::RemoveTrayIconAtUnload()
{
    modTaskbar::RemoveTrayIcon();
}

void frmMain::SysTrayMouseEventHandler()
{
    // XEmbed trays open the icon's context menu on the press already; where a
    // StatusNotifier host on X11 asks for it, it opens at the pointer, which is
    // on the icon that was clicked. The open menu holds the pointer and the
    // keyboard, so a click elsewhere closes it.
    if (!RCPOPUP->isVisible())
        RCPOPUP->popup(QCursor::pos());
}

void frmMain::ShowOptionsWindow()
{
    // A Wayland compositor never tells the widget that it was minimized, so the
    // state of its window is cleared as well.
    if (QWindow* handle = windowHandle())
        handle->setWindowStates(handle->windowStates() & ~Qt::WindowMinimized);
    setWindowState(windowState() & ~Qt::WindowMinimized);
    BringToFront(this);
}

void frmMain::HideOptionsWindow()
{
    // Without a notification area a hidden window could not be reached again.
    if (platform::IsTrayHostAvailable())
        hide();
    else
        showMinimized();
}

void frmMain::ShowLogWindow()
{
    if (frmLog* window = Log())
        BringToFront(window);
}

void frmMain::closeEvent(QCloseEvent* event)
{
    // Every way of closing the window ends the program, as "Shut Down" does.
    ShutDown(ShutdownOrigin::User);
    event->accept();
}

void frmMain::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    connect(windowHandle(), &QWindow::windowStateChanged, this, &frmMain::WindowStateChanged, Qt::UniqueConnection);
}

// The minimize box sends the window to the tray while a notification area can
// show the icon. The window's own state tells of the minimize box at once:
// where Qt draws the title bar (on Wayland), the compositor never reports the
// state back to the widget. The minimized state is cleared when the window is
// shown again: clearing it now would map the window again on X11.
void frmMain::WindowStateChanged(Qt::WindowState state)
{
    if (state == Qt::WindowMinimized && isVisible() && platform::IsTrayHostAvailable()) {
        modTaskbar::HookWindow(this);
        modTaskbar::AddTrayIcon(this, windowIcon(), modTaskbar::kTip);
        hide();
    }
}
