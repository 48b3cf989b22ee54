#include "app/frmMain.h"
#include "desktop/HelpTexts.h"
#include "desktop/ProgramIcon.h"
#include "desktop/frmLog.h"
#include "desktop/modRegister.h"
#include "desktop/modTaskbar.h"
#include "platform/MessageBox.h"
#include "platform/ShutdownSignals.h"
#include "platform/TrayHost.h"
#include "support/Fakes.h"
#include "support/TempHome.h"
#include "support/TestContext.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QSystemTrayIcon>
#include <QDir>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <functional>
#include <memory>

#ifdef Q_OS_WIN
#include <windows.h>

#include <cwchar>
#endif

namespace {

const QByteArray kOneJob = "[Options]\r\njobs=1\r\n"
                           "[Job0]\r\nurl=http://127.0.0.1:9/\r\nactivated=True\r\nenabled=True\r\n"
                           "lower=5\r\nupper=30\r\n";

// A started options window in a temporary home, with message boxes recorded.
struct DesktopWindow : ::testing::Test {
    TempHome home;
    FixedClock clock;
    ScriptedRandom random;
    QStringList messages;
    platform::MessageSink previousSink;
    std::unique_ptr<frmMain> window;

    void SetUp() override
    {
        QApplication::setWindowIcon(ProgramIcon());
        // An XEmbed tray unless a test says otherwise.
        platform::SetTrayHostOverride(platform::TrayKind::XEmbed);
        previousSink = platform::SetMessageSink([this](const QString& text) { messages << text; });
    }

    void TearDown() override
    {
        if (window && !window->IsUnloaded())
            window->ShutDown();
        window.reset();
        platform::SetMessageSink(previousSink);
        platform::SetTrayHostOverride(std::nullopt);
    }

    frmMain& Start(const QString& programPath = QString())
    {
        AppContext context = TestContext(programPath.isEmpty() ? home.ProgramPath() : programPath, clock, random);
        window = std::make_unique<frmMain>(context);
        EXPECT_TRUE(window->Form_Load());
        return *window;
    }

    QList<QSystemTrayIcon*> TrayIcons() const { return window->findChildren<QSystemTrayIcon*>(); }
};

TEST_F(DesktopWindow, MenuTreeHasTheNamesCaptionsAndOrderOfTheTable)
{
    frmMain& w = Start();
    struct Menu {
        const char* name;
        const char* caption;
        QList<std::pair<const char*, const char*>> items;
    };
    const Menu menuBar[] = {
        {"aa", "&File", {{"mnuImport", "&Import Jobs..."}, {"mnuExport", "&Export Jobs..."}, {"mnuLog2", "&Log"}, {"mnuClose", "&Close Options"}, {"mnuQuit2", "&Shut Down"}}},
        {"mnuOptions2", "&Options", {{"mnuStart", "&Start with Windows"}, {"mnuNotify", "&Notify When Jobs Fail"}}},
        {"ab", "&Help", {{"mnuHelp", "&Help"}}},
        {"ac", "A&bout", {{"mnuAbout", "&About"}}},
    };
    const Menu popup = {"RCPOPUP", "a", {{"mnuOptions", "&Options"}, {"mnuLog", "&View Log"}, {"mnuQuit", "&Shut Down"}}};

    const auto checkMenu = [](QMenu* menu, const Menu& expected) {
        SCOPED_TRACE(expected.name);
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(menu->objectName(), QLatin1String(expected.name));
        EXPECT_EQ(menu->title(), QLatin1String(expected.caption));
        const QList<QAction*> items = menu->actions();
        ASSERT_EQ(items.size(), expected.items.size());
        for (qsizetype i = 0; i < items.size(); ++i) {
            QAction* item = items[i];
            EXPECT_EQ(item->objectName(), QLatin1String(expected.items[i].first));
            EXPECT_EQ(item->text(), QLatin1String(expected.items[i].second));
            EXPECT_FALSE(item->isSeparator());
            EXPECT_TRUE(item->shortcut().isEmpty());
            EXPECT_TRUE(item->isEnabled());
            EXPECT_TRUE(item->isVisible());
            EXPECT_EQ(item->isCheckable(), item->objectName().startsWith(QLatin1String("mnuStart"))
                                               || item->objectName() == QLatin1String("mnuNotify"));
        }
    };

    const QList<QAction*> bar = w.menuBar()->actions();
    ASSERT_EQ(bar.size(), std::size(menuBar));
    for (qsizetype i = 0; i < bar.size(); ++i)
        checkMenu(bar[i]->menu(), menuBar[i]);
    checkMenu(w.findChild<QMenu*>(QStringLiteral("RCPOPUP")), popup);
    EXPECT_EQ(w.RCPOPUP->objectName(), QStringLiteral("RCPOPUP"));
    EXPECT_FALSE(w.mnuStart->isChecked()); // nothing registered in this home
    EXPECT_TRUE(w.mnuNotify->isChecked());  // no job file: on
}

TEST_F(DesktopWindow, StartUpLeavesOneIconWithTheTipAndTheTrayMenuAndTheWindowHidden)
{
    frmMain& w = Start();
    ASSERT_EQ(TrayIcons().size(), 1);
    QSystemTrayIcon* icon = TrayIcons().first();
    EXPECT_TRUE(icon->isVisible());
    EXPECT_EQ(icon->toolTip(), QStringLiteral("Tolvar"));
    EXPECT_EQ(icon->contextMenu(), w.RCPOPUP);
    EXPECT_FALSE(icon->icon().isNull());
    EXPECT_EQ(icon->icon().cacheKey(), w.windowIcon().cacheKey());
    EXPECT_FALSE(w.isVisible());
    EXPECT_TRUE(modTaskbar::bHooked);
    EXPECT_EQ(modTaskbar::hWndHooked, &w);
}

TEST_F(DesktopWindow, TrayNotificationsOpenTheMenuShowTheWindowOrDoNothing)
{
    using platform::TrayKind;
    struct Case {
        TrayKind tray;
        QSystemTrayIcon::ActivationReason reason;
        bool windowShown;
        bool menuOpen;
    };
    const Case cases[] = {
        {TrayKind::XEmbed, QSystemTrayIcon::Trigger, false, false},
        {TrayKind::XEmbed, QSystemTrayIcon::MiddleClick, false, false},
        {TrayKind::XEmbed, QSystemTrayIcon::DoubleClick, true, false},
        {TrayKind::XEmbed, QSystemTrayIcon::Context, false, true},
        // A StatusNotifier host reports a left click as one activation.
        {TrayKind::StatusNotifier, QSystemTrayIcon::Trigger, true, false},
        {TrayKind::StatusNotifier, QSystemTrayIcon::MiddleClick, false, false},
        {TrayKind::StatusNotifier, QSystemTrayIcon::DoubleClick, true, false},
        {TrayKind::StatusNotifier, QSystemTrayIcon::Context, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.tray) << " " << int(c.reason));
        platform::SetTrayHostOverride(c.tray);
        frmMain& w = Start();
        emit TrayIcons().first()->activated(c.reason);
        EXPECT_EQ(w.isVisible(), c.windowShown);
        EXPECT_EQ(w.RCPOPUP->isVisible(), c.menuOpen);
        w.RCPOPUP->close();
        w.ShutDown();
    }
}

TEST_F(DesktopWindow, DoubleClickBringsAVisibleWindowToTheFront)
{
    frmMain& w = Start();
    w.ShowOptionsWindow();
    w.Log()->show();
    QApplication::setActiveWindow(w.Log());
    emit TrayIcons().first()->activated(QSystemTrayIcon::DoubleClick);
    EXPECT_TRUE(w.isVisible());
    QTRY_VERIFY(w.isActiveWindow());
}

TEST_F(DesktopWindow, MenuItemsShowAndHideTheWindows)
{
    frmMain& w = Start();
    platform::SetTrayHostOverride(platform::TrayKind::XEmbed);

    w.mnuOptions->trigger();
    EXPECT_TRUE(w.isVisible());
    w.mnuClose->trigger();
    EXPECT_FALSE(w.isVisible());
    EXPECT_FALSE(w.IsUnloaded());

    // "View Log" and "Log" show the same log window.
    w.mnuLog->trigger();
    frmLog* log = w.Log();
    EXPECT_TRUE(log->isVisible());
    log->hide();
    w.mnuLog2->trigger();
    EXPECT_EQ(w.Log(), log);
    EXPECT_TRUE(log->isVisible());
}

TEST_F(DesktopWindow, HelpAndAboutShowTheirTexts)
{
    frmMain& w = Start();
    w.mnuHelp->trigger();
    w.mnuAbout->trigger();
    EXPECT_EQ(messages, QStringList({HelpText(), AboutText()}));
}

// The minimize box, as the window system reports it.
void PressMinimizeBox(frmMain& w)
{
    w.windowHandle()->setWindowState(Qt::WindowMinimized);
}

TEST_F(DesktopWindow, MinimizeSendsTheWindowToTheTrayWithOneIcon)
{
    frmMain& w = Start();
    platform::SetTrayHostOverride(platform::TrayKind::XEmbed);
    for (int round = 0; round < 2; ++round) {
        w.ShowOptionsWindow();
        PressMinimizeBox(w);
        QTRY_VERIFY(!w.isVisible());
        EXPECT_EQ(TrayIcons().size(), 1);
    }
    // Shown again, the window is in its normal state.
    w.ShowOptionsWindow();
    EXPECT_TRUE(w.isVisible());
    EXPECT_FALSE(w.isMinimized());

    // An icon that went missing comes back with the next minimize.
    modTaskbar::RemoveTrayIcon();
    EXPECT_TRUE(TrayIcons().isEmpty());
    PressMinimizeBox(w);
    QTRY_VERIFY(!w.isVisible());
    EXPECT_EQ(TrayIcons().size(), 1);
    EXPECT_TRUE(TrayIcons().first()->isVisible());
}

// Where Qt draws the title bar (on Wayland), its minimize box asks the window
// for the minimized state, and the compositor never reports the state back.
TEST_F(DesktopWindow, MinimizeBoxThatQtDrawsSendsTheWindowToTheTrayAtOnce)
{
    frmMain& w = Start();
    platform::SetTrayHostOverride(platform::TrayKind::StatusNotifier);
    w.ShowOptionsWindow();
    w.windowHandle()->setWindowStates(Qt::WindowMinimized);
    EXPECT_FALSE(w.isVisible()); // before the window system could tell the widget anything
    QCoreApplication::processEvents();

    // Shown again, the window is in its normal state, whatever the widget was told.
    w.ShowOptionsWindow();
    QCoreApplication::processEvents();
    EXPECT_TRUE(w.isVisible());
    EXPECT_FALSE(w.windowHandle()->windowStates().testFlag(Qt::WindowMinimized));
    EXPECT_FALSE(w.isMinimized());
}

TEST_F(DesktopWindow, WithoutANotificationAreaTheWindowStaysWithinReach)
{
    frmMain& w = Start();
    platform::SetTrayHostOverride(platform::TrayKind::None);
    w.ShowOptionsWindow();
    PressMinimizeBox(w);
    QTRY_VERIFY(w.isMinimized());
    EXPECT_TRUE(w.isVisible());

    w.ShowOptionsWindow();
    w.mnuClose->trigger();
    EXPECT_TRUE(w.isMinimized());
}

TEST_F(DesktopWindow, WindowShowsItselfWhenNoNotificationAreaAppears)
{
    for (const bool trayHost : {false, true}) {
        SCOPED_TRACE(trayHost);
        platform::SetTrayHostOverride(trayHost ? platform::TrayKind::StatusNotifier : platform::TrayKind::None);
        frmMain& w = Start();
        auto* wait = w.findChild<QTimer*>(QStringLiteral("TrayHostWait"));
        ASSERT_NE(wait, nullptr);
        EXPECT_TRUE(wait->isActive());
        EXPECT_EQ(wait->interval(), frmMain::kTrayHostWaitMs);
        wait->setInterval(0); // restarts it
        QTRY_VERIFY(!wait->isActive());
        EXPECT_EQ(w.isVisible(), !trayHost);
        w.ShutDown();
    }
}

TEST_F(DesktopWindow, TheIconWaitsForANotificationAreaAndAppearsWithIt)
{
    platform::SetTrayHostOverride(platform::TrayKind::None);
    frmMain& w = Start();
    // Qt chooses the kind of its icons with the first one: none is made yet.
    EXPECT_TRUE(TrayIcons().isEmpty());
    auto* watcher = w.findChild<platform::TrayHostWatcher*>();
    ASSERT_NE(watcher, nullptr);

    emit watcher->Changed(); // something changed, but still no notification area
    EXPECT_TRUE(TrayIcons().isEmpty());

    platform::SetTrayHostOverride(platform::TrayKind::StatusNotifier);
    emit watcher->Changed();
    ASSERT_EQ(TrayIcons().size(), 1);
    EXPECT_TRUE(TrayIcons().first()->isVisible());
    EXPECT_EQ(TrayIcons().first()->contextMenu(), w.RCPOPUP);
    emit TrayIcons().first()->activated(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(w.isVisible());

    // A host that restarts keeps the one icon, which Qt registers with it again.
    emit watcher->Changed();
    EXPECT_EQ(TrayIcons().size(), 1);

    // The unload takes the watcher with the icon.
    w.ShutDown();
    EXPECT_EQ(w.findChild<platform::TrayHostWatcher*>(), nullptr);
}

TEST_F(DesktopWindow, HookWindowTwiceInstallsOnce)
{
    frmMain& w = Start(); // start-up hooked it
    frmMain other(w.Context());
    modTaskbar::HookWindow(&w);
    modTaskbar::HookWindow(&other);
    EXPECT_EQ(modTaskbar::hWndHooked, &w);

    // One unhook removes it: the icon's notifications then reach no hook.
    modTaskbar::UnhookWindow();
    EXPECT_FALSE(modTaskbar::bHooked);
    emit TrayIcons().first()->activated(QSystemTrayIcon::DoubleClick);
    EXPECT_FALSE(w.isVisible());
}

TEST_F(DesktopWindow, RightButtonInTheWindowNeverOpensTheTrayMenu)
{
    frmMain& w = Start();
    w.ShowOptionsWindow();
    QWidget* client = w.centralWidget();
    for (const QPoint point : {QPoint(0, 0), QPoint(client->width() - 1, 0), QPoint(client->width() / 2, client->height() / 2)}) {
        QTest::mouseClick(client, Qt::RightButton, {}, point);
        EXPECT_FALSE(w.RCPOPUP->isVisible());
        EXPECT_TRUE(w.isVisible());
    }
}

TEST_F(DesktopWindow, UnloadRemovesTheHookThenTheIconThenSavesTheJobs)
{
    home.WriteFile(home.JobFile(), kOneJob);
    frmMain& w = Start();
    bool hookedWhenIconWent = true;
    QByteArray jobFileWhenIconWent;
    QObject::connect(TrayIcons().first(), &QObject::destroyed, [&] {
        hookedWhenIconWent = modTaskbar::bHooked;
        jobFileWhenIconWent = home.ReadFile(home.JobFile());
    });
    w.ShutDown();
    EXPECT_FALSE(hookedWhenIconWent);
    EXPECT_EQ(jobFileWhenIconWent, kOneJob);
    EXPECT_TRUE(home.ReadFile(home.JobFile()).contains("random="));
}

TEST_F(DesktopWindow, EveryClosePathRunsTheWholeShutdown)
{
    struct Case {
        const char* what;
        std::function<void(frmMain&)> close;
    };
    const Case cases[] = {
        {"close box or keyboard", [](frmMain& w) { w.close(); }},
        {"window manager", [](frmMain& w) { w.windowHandle()->close(); }},
        {"Shut Down in the tray menu", [](frmMain& w) { w.mnuQuit->trigger(); }},
        {"Shut Down in the File menu", [](frmMain& w) { w.mnuQuit2->trigger(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(home.JobFile());
        home.WriteFile(home.JobFile(), kOneJob);
        frmMain& w = Start();
        w.ShowOptionsWindow();
        QPointer<frmLog> log = w.Log();
        log->show();

        c.close(w);

        EXPECT_TRUE(w.IsUnloaded());
        EXPECT_FALSE(w.isVisible());
        EXPECT_TRUE(home.ReadFile(home.JobFile()).contains("random="));
        EXPECT_TRUE(TrayIcons().isEmpty());
        EXPECT_FALSE(modTaskbar::bHooked);
        EXPECT_EQ(modTaskbar::hWndHooked, nullptr);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(log.isNull());
        window.reset();
    }
}

TEST_F(DesktopWindow, StartWithWindowsTogglesTheAutostartEntry)
{
    frmMain& w = Start();
    const QString command = modRegister::StartupCommand(home.ProgramPath());
    w.mnuStart->trigger();
    EXPECT_TRUE(w.mnuStart->isChecked());
    EXPECT_TRUE(modRegister::IsStartupRegistered(QStringLiteral("tolvar"), command));
    w.mnuStart->trigger();
    EXPECT_FALSE(w.mnuStart->isChecked());
    EXPECT_FALSE(QFile::exists(home.Path() + QStringLiteral("/.config/autostart/tolvar.desktop")));
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(DesktopWindow, NextStartUpShowsTheRegistration)
{
    struct Case {
        const char* what;
        QString programPath;
        bool checked;
    };
    const Case cases[] = {
        {"same program", home.ProgramPath(), true},
        {"program moved", home.Path() + QStringLiteral("/moved/tolvar"), false},
        {"program renamed", home.ProgramFolder() + QStringLiteral("/visitor"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        modRegister::RegisterStartup(QStringLiteral("tolvar"), modRegister::StartupCommand(home.ProgramPath()));
        EXPECT_EQ(Start(c.programPath).mnuStart->isChecked(), c.checked);
        window->ShutDown();
        window.reset();
    }
}

TEST_F(DesktopWindow, StartWithWindowsShowsWhatIsReadBackAndAFailedWriteSaysWhy)
{
    frmMain& w = Start();
    w.mnuStart->trigger();
    EXPECT_TRUE(w.mnuStart->isChecked());
    EXPECT_TRUE(messages.isEmpty());
    w.mnuStart->trigger();
    EXPECT_FALSE(w.mnuStart->isChecked());
#ifndef Q_OS_WIN
    // The autostart folder cannot be made: a file has its name.
    const QString folder = home.Path() + "/.config/autostart";
    ASSERT_TRUE(QDir(folder).removeRecursively());
    home.WriteFile(folder, "x");
    w.mnuStart->trigger();
    EXPECT_FALSE(w.mnuStart->isChecked()) << "nothing backs a check mark";
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].contains("could not be set to start at log-on") && messages[0].contains(folder))
        << messages[0].toStdString();
#endif
}

#ifdef Q_OS_WIN
// The end of the Windows session reaches the program's hidden session window
// as WM_QUERYENDSESSION, then WM_ENDSESSION; Windows ends the process once the
// window has answered the second, so the whole shutdown, which saves the jobs,
// runs before that answer. The program connects the window's request to
// ShutDown in main() as it is connected here.
TEST_F(DesktopWindow, TheEndOfTheWindowsSessionSavesTheJobsBeforeItsAnswer)
{
    home.WriteFile(home.JobFile(), kOneJob);
    frmMain& w = Start();
    platform::ShutdownSignals session;
    QObject::connect(&session, &platform::ShutdownSignals::Requested, &w, [&w] { w.ShutDown(ShutdownOrigin::System); });
    HWND sessionWindow = nullptr;
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND window, LPARAM found) -> BOOL {
            wchar_t name[32] = {};
            if (GetClassNameW(window, name, 32) > 0 && std::wcscmp(name, L"TolvarSessionEnd") == 0) {
                *reinterpret_cast<HWND*>(found) = window;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&sessionWindow));
    ASSERT_NE(sessionWindow, nullptr);

    EXPECT_EQ(SendMessageW(sessionWindow, WM_QUERYENDSESSION, 0, 0), TRUE);
    EXPECT_FALSE(w.IsUnloaded()); // the question alone ends nothing
    EXPECT_EQ(home.ReadFile(home.JobFile()), kOneJob);

    SendMessageW(sessionWindow, WM_ENDSESSION, TRUE, 0);
    EXPECT_TRUE(w.IsUnloaded());
    EXPECT_TRUE(home.ReadFile(home.JobFile()).contains("random="));
    EXPECT_TRUE(TrayIcons().isEmpty());
}
#endif

} // namespace
