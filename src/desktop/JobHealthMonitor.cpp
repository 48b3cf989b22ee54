#include "desktop/JobHealthMonitor.h"

#include "history/HistoryFile.h"
#include "history/StatsWriter.h"
#include "desktop/LogText.h"
#include "desktop/ProgramIcon.h"
#include "desktop/TrayBalloon.h"
#include "desktop/modTaskbar.h"
#include "jobs/JobTable.h"
#include "platform/Notifiers.h"
#include "platform/Services.h"

#include <QAbstractItemModel>
#include <QGuiApplication>

#include <algorithm>
#include <limits>

namespace {

// Notifications whose click still finds its job.
constexpr quint64 kNotificationsRemembered = 16;

} // namespace

JobHealthMonitor::JobHealthMonitor(JobTable& jobs_, QAbstractItemModel* rows_, const Clock& clock_,
                                   const QString& historyPath, const QString& statsPath, QObject* parent)
    : QObject(parent)
    , jobs(jobs_)
    , rows(rows_)
    , clock(clock_)
    , history(new HistoryWriter(historyPath, this))
    , stats(new StatsWriter(statsPath, {}, this))
    , trayTip(modTaskbar::kTip)
{
    connect(history, &HistoryWriter::Failed, this, &JobHealthMonitor::HistoryFailed);
    connect(stats, &StatsWriter::Failed, this, &JobHealthMonitor::HistoryFailed);

    QList<platform::Notifier*> all = platform::DesktopNotifiers(this);
    all.append(new TrayBalloon(this));
    UseNotifiers(all);

    // A new row has not been visited yet: its state icon is the blank one, as
    // large as the others, so that every URL starts at the same x.
    for (JobHealth::State state : {JobHealth::State::None, JobHealth::State::Answered, JobHealth::State::Failed})
        stateIcons[static_cast<size_t>(state)] = JobStateIcon(state);
    connect(rows, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex&, int first, int last) {
        for (int row = first; row <= last; ++row) {
            const QModelIndex index = rows->index(row, 0);
            rows->setData(index, kNotVisitedTip, Qt::ToolTipRole);
            rows->setData(index, stateIcons[static_cast<size_t>(JobHealth::State::None)], Qt::DecorationRole);
        }
    });
}

JobHealthMonitor::~JobHealthMonitor() = default;

void JobHealthMonitor::UseNotifiers(const QList<platform::Notifier*>& notifiers_)
{
    for (platform::Notifier* notifier : std::as_const(notifiers))
        disconnect(notifier, nullptr, this, nullptr);
    notifiers = notifiers_;
    for (platform::Notifier* notifier : notifiers) {
        notifier->setParent(this);
        connect(notifier, &platform::Notifier::Clicked, this,
                [this](quint64 tag) { emit NotificationClicked(notifiedJobs.value(tag)); });
        connect(notifier, &platform::Notifier::NotShown, this,
                [this, notifier](const QString& summary, const QString& body, quint64 tag) {
                    Notify(summary, body, tag, notifiers.indexOf(notifier) + 1);
                });
    }
}

void JobHealthMonitor::Notify(const QString& summary, const QString& body, quint64 tag, qsizetype firstNotifier)
{
    for (qsizetype i = firstNotifier; i < notifiers.size(); ++i) {
        if (notifiers[i]->Show(summary, body, tag))
            return;
    }
}

void JobHealthMonitor::RecordVisit(const QString& url, const QPersistentModelIndex& job, const QDateTime& startedUtc,
                                   const VisitOutcome& outcome, int waitMs)
{
    emit VisitRecorded(url, startedUtc, outcome);
    // A job deleted, disabled or given another address during its visit was
    // told gone before the visit ended: its visit is recorded, but opens no
    // outage that nothing would end, and leaves the row's state alone.
    if (!job.isValid() || !jobs.HasSlot(job.row()) || !jobs.Slot(job.row()).enabled
        || jobs.Slot(job.row()).url != url) {
        stats->Record(url, startedUtc, outcome, waitMs);
        stats->JobLeft(url);
        return;
    }
    // The next visit of a job is due at most `upper` minutes after the last,
    // at the next tick of the minute, once the visits before it in the phase
    // have waited: a longer silence is time nobody watched.
    const Job& visited = jobs.Slot(job.row());
    stats->Record(url, startedUtc, outcome, waitMs, (visited.upper + 1) * 60 * 1000LL + waitMs);
    const QDateTime now = clock.Now();
    Job& slot = jobs.Slot(job.row());
    // A job fails since its first failed visit started, as its outage in the statistics does.
    if (const std::optional<HealthChange> change = ::RecordVisit(slot, outcome, waitMs, startedUtc.toLocalTime())) {
        changes.append({job, *change});
    }
    QString tip = LastVisitTip(LogTimestamp(now), outcome, waitMs);
    if (const QString failing = FailingTip(slot.health, LogTimestamp(slot.health.failingSince)); !failing.isEmpty())
        tip += QLatin1Char('\n') + failing;
    rows->setData(job, tip, Qt::ToolTipRole);
    rows->setData(job, stateIcons[static_cast<size_t>(slot.health.state)], Qt::DecorationRole);
}

void JobHealthMonitor::JobNoLongerVisited(const QString& url)
{
    stats->JobLeft(url);
}

void JobHealthMonitor::EndVisits()
{
    if (!changes.isEmpty() && jobs.Notify()) {
        // Visits side by side end in any order: the notice names the jobs in
        // the list's order, and a click on it shows the first of them.
        const auto row = [](const ChangedJob& changed) {
            return changed.job.isValid() ? changed.job.row() : std::numeric_limits<int>::max();
        };
        std::stable_sort(changes.begin(), changes.end(),
                         [&row](const ChangedJob& a, const ChangedJob& b) { return row(a) < row(b); });
        QList<HealthChange> inListOrder;
        for (const ChangedJob& changed : changes)
            inListOrder.append(changed.change);
        const Notice notice = NoticeFor(inListOrder);
        const quint64 tag = ++lastNotificationTag;
        notifiedJobs.insert(tag, changes.front().job);
        notifiedJobs.remove(tag - kNotificationsRemembered);
        Notify(notice.summary, notice.body, tag, 0);
    }
    changes.clear();
    ShowTrayHealth();
}

void JobHealthMonitor::ShowTrayHealth()
{
    const FailingCount count = CountFailing(jobs);
    const QString tip = count.failing > 0 ? modTaskbar::kTip + QLatin1Char('\n') + FailingText(count) : modTaskbar::kTip;
    if (tip == trayTip)
        return;
    trayTip = tip;
    modTaskbar::ModifyTrayIcon(count.failing > 0 ? TroubleIcon() : QGuiApplication::windowIcon(), tip);
}

void JobHealthMonitor::AppendHistory(const QString& entry)
{
    history->Append(entry);
}

QString JobHealthMonitor::HistoryPath() const
{
    return history->Path();
}
