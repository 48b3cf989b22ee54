/*
 * Follows how jobs fare and tells the user of changes by notification and tray icon.
 * RecordJobVisit updates the job's row after a visit and adds a change of health, if there is one,
 * to healthChanges. TellHealthChanges turns all that was gathered into one notice, empties the
 * list and refreshes the tray icon. The notice's tag lets NotificationClicked find the job again.
 */
#include "app/frmMain.h"

#include "desktop/HistoryFile.h"
#include "desktop/LogText.h"
#include "desktop/ProgramIcon.h"
#include "desktop/TrayBalloon.h"
#include "desktop/frmLog.h"
#include "desktop/modTaskbar.h"
#ifndef Q_OS_WIN
#include "platform/DesktopNotifications.h"
#endif
#include "platform/MessageBox.h"

#include <QListWidget>

namespace {

// Notifications whose click still finds its job.
constexpr quint64 kNotificationsRemembered = 16;

} // namespace

void frmMain::SetUpJobHealth()
{
    History = new HistoryWriter(context.HistoryFilePath(), this);
    // A failure is told once, and writing goes on by itself when it works again.
    connect(History, &HistoryWriter::Failed, this, [this](const QString& reason) {
        platform::WriteToStandardError(reason);
        if (frmLog* window = Log())
            window->AppendLog(QStringLiteral(": ") + reason);
    });

#ifdef Q_OS_WIN
    // Windows shows the tray icon's balloon as its own notification.
    UseNotifiers({new TrayBalloon(this)});
#else
    // The order is one of preference: TellHealthChanges stops at the first whose Show returns
    // true, so the balloon is the fallback.
    UseNotifiers({new platform::DesktopNotifications(this), new TrayBalloon(this)});
#endif
}

void frmMain::UseNotifiers(const QList<platform::Notifier*>& notifiers)
{
    Notifiers = notifiers;
    for (platform::Notifier* notifier : notifiers)
        connect(notifier, &platform::Notifier::Clicked, this, &frmMain::NotificationClicked);
}

void frmMain::RecordJobVisit(const QPersistentModelIndex& job, const VisitOutcome& outcome)
{
    // A job deleted during its visit has no row, and nothing to record.
    if (!job.isValid() || !Jobs.HasSlot(job.row()))
        return;
    const QDateTime now = context.clock->Now();
    Job& slot = Jobs.Slot(job.row());
    if (const std::optional<HealthChange> change = RecordVisit(slot, outcome, Timer2.interval(), now)) {
        if (healthChanges.isEmpty())
            firstChangedJob = job;
        healthChanges.append(*change);
    }
    QString tip = LastVisitTip(LogTimestamp(now), outcome, Timer2.interval());
    if (const QString failing = FailingTip(slot.health, LogTimestamp(slot.health.failingSince)); !failing.isEmpty())
        tip += QLatin1Char('\n') + failing;
    List1->model()->setData(job, tip, Qt::ToolTipRole);
    List1->model()->setData(job, StateIcon(slot.health.state), Qt::DecorationRole);
}

void frmMain::TellHealthChanges()
{
    if (!healthChanges.isEmpty() && Jobs.Notify()) {
        const Notice notice = NoticeFor(healthChanges);
        const quint64 tag = ++lastNotificationTag;
        notifiedJobs.insert(tag, firstChangedJob);
        // Tags are unsigned: at tag 5 the difference wraps to a huge number that no entry has, and
        // nothing goes; at tag 17 it is 1, so tags 2 to 17 stay.
        notifiedJobs.remove(tag - kNotificationsRemembered);
        for (platform::Notifier* notifier : std::as_const(Notifiers)) {
            if (notifier->Show(notice.summary, notice.body, tag))
                break;
        }
    }
    // Cleared even while notifications are off, or turning them on later would tell of old
    // changes.
    healthChanges.clear();
    ShowTrayHealth();
}

void frmMain::NotificationClicked(quint64 tag)
{
    ShowOptionsWindow();
    // A tag already dropped gives an invalid index, as does a job deleted since; the window still
    // opens, its selection unchanged.
    if (const QPersistentModelIndex job = notifiedJobs.value(tag); job.isValid())
        List1->setCurrentRow(job.row());
}

void frmMain::ShowTrayHealth()
{
    const FailingCount count = CountFailing(Jobs);
    const QString tip = count.failing > 0 ? modTaskbar::kTip + QLatin1Char('\n') + FailingText(count) : modTaskbar::kTip;
    // The same count chooses text and icon, so an equal tip needs no new icon.
    if (tip == trayTip)
        return;
    trayTip = tip;
    modTaskbar::ModifyTrayIcon(count.failing > 0 ? TroubleIcon() : windowIcon(), tip);
}
