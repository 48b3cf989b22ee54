#include "app/frmMain.h"

#include "banner/modDefaultBrowser.h"
#include "desktop/JobHealthMonitor.h"
#include "desktop/frmLog.h"
#include "desktop/StatsCommands.h"
#include "jobs/JobFile.h"
#include "jobs/UrlText.h"
#include "platform/MessageBox.h"

#include <QCoreApplication>
#include <QListWidget>

frmMain::frmMain(AppContext context_, QWidget* parent)
    : QMainWindow(parent)
    , context(std::move(context_))
{
    BuildJobEditor();
    SetUpScheduler();
    BuildMenus();
    SetUpBanner();
    SetUpJobHealth();
}

frmMain::~frmMain() = default;

void frmMain::SetUpJobHealth()
{
    health = new JobHealthMonitor(Jobs, List1->model(), *context.clock, context.HistoryFilePath(),
                                  context.StatsFilePath(), this);
    // A failure is told once, and writing goes on by itself when it works again.
    connect(health, &JobHealthMonitor::HistoryFailed, this, [this](const QString& reason) {
        platform::WriteToStandardError(reason);
        if (frmLog* window = Log())
            window->AppendLog(QStringLiteral(": ") + reason);
    });
    // A click on a notification shows this window with the job it names first.
    connect(health, &JobHealthMonitor::NotificationClicked, this, [this](const QPersistentModelIndex& job) {
        ShowOptionsWindow();
        if (job.isValid())
            List1->setCurrentRow(job.row());
    });
    SetUpStatistics(*this);
}

bool frmMain::Form_Load()
{
    // 1. The banner's minute counter starts from zero.
    iAdTicks = 0;

    // 2. Refuse a second copy before anything touches the network, the tray or the job file.
    if (const std::optional<QString> refusal = instanceGuard.TryAcquire()) {
        platform::ShowMessage(*refusal);
        return false;
    }

    // 3. The banner, 4. the default browser.
    RefreshBanner();
    sBrowser = modDefaultBrowser::GetDefaultBrowser();

    // 5. The window hooks, 6. the tray icon.
    InstallWindowHooks();
    AddTrayIconAtStartUp();

    // 7. The program runs in the notification area; its window stays hidden.
    hide();

    // 8. Seed the random generator from the clock; nothing else seeds it.
    context.random->Seed(static_cast<quint32>(context.clock->Now().toMSecsSinceEpoch()));

    // 9. A fresh table with its one spare slot.
    Jobs.Reset();

    // 10. The check mark of "Start with Windows".
    ShowStartupRegistration();

    // 11. The first log entry; this creates the log window, hidden.
    Log()->StartLog(QStringLiteral(": Tolvar Loaded"));

    // 12. The job file fills the table and the list, and shows the first job.
    LoadJobFile();
    return true;
}

frmLog* frmMain::Log()
{
    if (bUnloaded)
        return nullptr;
    if (!log) {
        log = new frmLog(this, *context.clock);
        log->SetHistoryPath(health->HistoryPath());
        connect(log, &frmLog::EntryWritten, health, &JobHealthMonitor::AppendHistory);
    }
    return log;
}

void frmMain::ShutDown(ShutdownOrigin origin)
{
    if (bShuttingDown)
        return;
    bShuttingDown = true;
    shutdownOrigin = origin;
    if (frmLog* window = Log()) {
        window->bQuit = true;
        window->close();
    }
    Form_Unload();
    hide();
    QCoreApplication::quit();
}

void frmMain::Form_Unload()
{
    RemoveWindowHooks();
    RemoveTrayIconAtUnload();
    if (List1->count() > 0)
        SaveJobFile(true);
    bUnloaded = true;
    instanceGuard.Release();
    emit Unloaded();
}

void frmMain::LoadJobFile()
{
    const LoadReport report = LoadJobs(context.JobFilePath(), Jobs,
                                       [this](qint16 lower, qint16 upper) { return DrawCountdown(lower, upper); });
    for (const QString& row : report.rows)
        List1->addItem(UrlForDisplay(row));
    mnuNotify->setChecked(Jobs.Notify());
    if (!report.rows.isEmpty()) {
        List1->setCurrentRow(0); // runs the list's click handling
        ShowJobProperties(0);
    }
    if (!report.problem.isEmpty())
        platform::ShowMessage(report.problem);
}

void frmMain::SaveJobFile(bool bSaveRandom)
{
    // What the list shows is written, whether or not its slots are activated.
    const QString path = context.JobFilePathForSaving();
    const std::optional<QString> failure =
        List1->count() > 0 ? SaveJobs(path, Jobs, bSaveRandom) : SaveEmptyJobList(path, Jobs.Notify());
    if (!failure)
        return;
    // Nobody can answer a message box while the session ends; the history
    // keeps the reason where there is no console to read it on.
    if (bShuttingDown && shutdownOrigin == ShutdownOrigin::System) {
        platform::WriteToStandardError(*failure);
        if (frmLog* window = Log())
            window->AppendLog(QStringLiteral(": ") + *failure);
    } else {
        platform::ShowMessage(*failure);
    }
}
