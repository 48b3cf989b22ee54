#pragma once

#include "app/AppContext.h"
#include "banner/BannerLabel.h"
#include "jobs/JobTable.h"
#include "platform/InstanceGuard.h"
#include "scheduler/VisitLimits.h"
#include "scheduler/VisitOutcome.h"

#include <QDateTime>
#include <QHash>
#include <QMainWindow>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QTimer>

#include <memory>

class QAction;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPushButton;
class Inet;
class JobHealthMonitor;
class frmLog;

// Who asked for the shutdown: the user (a menu item, the close box), or the
// system (a signal, the end of the session), where no message box can be answered.
enum class ShutdownOrigin { User, System };

// The options window: the program's main object. It owns the job table, the
// controls, the timers, the transfer component and the menus. The handlers are
// split over one .cpp file per subsystem; each is a few lines over the logic.
class frmMain final : public QMainWindow {
    Q_OBJECT

public:
    explicit frmMain(AppContext context, QWidget* parent = nullptr);
    ~frmMain() override;

    // ---- Start-up and shutdown (app/frmMain.cpp) ----
    // The start-up sequence. Returns false when another copy runs already; the
    // caller then ends the program.
    bool Form_Load();
    // The shutdown sequence: bQuit, unload the log window, unload this window.
    void ShutDown(ShutdownOrigin origin = ShutdownOrigin::User);
    bool IsUnloaded() const { return bUnloaded; }

    const AppContext& Context() const { return context; }

    // The log window, created hidden on its first use; null once unloaded.
    frmLog* Log();
    // Where each visit's outcome goes: the jobs' health, the notifications, the
    // tray's trouble, the history file.
    JobHealthMonitor* Health() const { return health; }

    // ---- State ----
    JobTable Jobs;
    qint16 iAdTicks = 0;
    QString sAdLink;
    QString sBrowser;

    // ---- Controls (editor/frmMain_editor.cpp builds them) ----
    QGroupBox* Frame1 = nullptr;
    QListWidget* List1 = nullptr;
    QLabel* Label5 = nullptr;
    QLineEdit* txtUrl = nullptr;
    QPushButton* cmdAdd = nullptr;
    QPushButton* cmdDelete = nullptr;
    QGroupBox* Frame2 = nullptr;
    QCheckBox* Check1 = nullptr;
    QLabel* Label1 = nullptr;
    QLineEdit* Text2[2] = {nullptr, nullptr};
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* Label4 = nullptr;
    QPushButton* cmdSave = nullptr;
    BannerLabel* Picture1 = nullptr;
    // The job list's context menu (right button or the menu key); its Delete
    // is also the Delete key in the list.
    QMenu* JobMenu = nullptr;
    QAction* mnuVisitNow = nullptr;
    QAction* mnuDelete = nullptr;

    // ---- Editor (editor/frmMain_editor.cpp) ----
    void List1_Click();
    void ShowJobProperties(int row);
    void cmdAdd_Click();
    void cmdDelete_Click();
    void cmdSave_Click();

    // ---- Scheduler (scheduler/frmMain_scheduler.cpp) ----
    QTimer Timer1;
    Inet* Inet1 = nullptr;
    qint32 RandomInterval(qint16 lower, qint16 upper);
    // A new countdown for a job's bounds: RandomInterval, as the 16-bit value a job holds.
    qint16 DrawCountdown(qint16 lower, qint16 upper);
    void Timer1_Timer();
    void Inet1_StateChanged(qint16 state);
    // Visits the selected job now, within the limits of visits at once; its
    // countdown stays as it is.
    void VisitNow();
    // Visits under way, and visits waiting for their turn.
    int VisitsUnderWay() const { return static_cast<int>(runningVisits.size()); }
    int VisitsWaiting() const { return static_cast<int>(waitingVisits.size()); }

    // ---- Desktop: tray, menus, start at logon, help (desktop/frmMain_desktop.cpp) ----
    QMenu* RCPOPUP = nullptr;
    QAction* mnuOptions = nullptr;
    QAction* mnuLog = nullptr;
    QAction* mnuQuit = nullptr;
    QMenu* aa = nullptr;
    QAction* mnuLog2 = nullptr;
    QAction* mnuClose = nullptr;
    QAction* mnuQuit2 = nullptr;
    QMenu* mnuOptions2 = nullptr;
    QAction* mnuStart = nullptr;
    QAction* mnuNotify = nullptr;
    QMenu* ab = nullptr;
    QAction* mnuHelp = nullptr;
    QMenu* ac = nullptr;
    QAction* mnuAbout = nullptr;
    // How long start-up waits for a notification area before it shows the window.
    static constexpr int kTrayHostWaitMs = 5000;
    // Opens the tray menu at the pointer unless the tray host has opened it.
    void SysTrayMouseEventHandler();
    // Shows the options window, or brings it to the front when it is visible.
    void ShowOptionsWindow();
    // Sends the options window to the tray ("Close Options").
    void HideOptionsWindow();
    // Shows the log window, or brings it to the front.
    void ShowLogWindow();

    // ---- Banner (banner/frmMain_banner.cpp) ----
    void RefreshBanner();
    void Picture1_Click();

signals:
    // Emitted once, when the unload steps have run; the visits under way end on it.
    void Unloaded();
    // Emitted when the last visit of a tick (or of a Visit Now) has been logged
    // and its outcome told.
    void VisitsEnded();

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // One per subsystem, called by the constructor.
    void BuildJobEditor();
    void BuildJobMenu();
    void SetUpScheduler();
    void BuildMenus();
    void SetUpBanner();
    void SetUpJobHealth();

    // The window's own hook for its minimize box.
    void WindowStateChanged(Qt::WindowState state);

    // Start-up and unload steps that belong to a subsystem.
    void InstallWindowHooks();
    void AddTrayIconAtStartUp();
    void ShowStartupRegistration();
    void RemoveWindowHooks();
    void RemoveTrayIconAtUnload();

    // The visits. A tick's due jobs (or the job of a Visit Now) wait in list
    // order for their turn within the limits; each visit then runs with a wait
    // of its own and is logged when it ends. A job has at most one visit
    // waiting or under way.
    struct Visit {
        QString url;
        QPersistentModelIndex job; // the job's row, while it has one
        QString host;              // as the limits count it
        std::shared_ptr<int> left; // the visits of its tick not yet over
    };
    struct RunningVisit {
        Visit visit;
        QDateTime startedUtc;
        QTimer* wait = nullptr; // its own wait
    };
    void QueueVisits(const QList<int>& due);
    void StartVisits();
    void StartVisit(Visit visit);
    void EndVisit(quint64 fetch, const VisitOutcome& outcome);
    QList<Visit> waitingVisits;
    QHash<quint64, RunningVisit> runningVisits; // by fetch
    VisitLimits visitLimits;
    JobHealthMonitor* health = nullptr;
    // The urls of visits already logged whose transfers still run, by fetch.
    QHash<quint64, QString> lateVisits;

    void Form_Unload();
    void LoadJobFile();
    void SaveJobFile(bool bSaveRandom);

    AppContext context;
    platform::InstanceGuard instanceGuard;
    QPointer<frmLog> log;
    ShutdownOrigin shutdownOrigin = ShutdownOrigin::User;
    bool bShuttingDown = false;
    bool bUnloaded = false;
};
