#pragma once

#include "jobs/Job.h"
#include "scheduler/JobHealth.h"
#include "scheduler/VisitOutcome.h"

#include <QDateTime>
#include <QHash>
#include <QIcon>
#include <QList>
#include <QObject>
#include <QPersistentModelIndex>

#include <array>

class Clock;
class HistoryWriter;
class JobTable;
class StatsWriter;
class QAbstractItemModel;
namespace platform {
class Notifier;
}

// Where every visit's outcome goes. It keeps each job's health in the job
// table, shows it on the job's row (a state icon and a tooltip) and in the tray
// icon, tells the user when jobs start failing or answer again, writes every
// log entry to the history file, and records each visit in the statistics.
class JobHealthMonitor final : public QObject {
    Q_OBJECT

public:
    // The jobs' slots are the rows of `rows`, the job list's model. The
    // notifiers are the platform's own, then the tray icon's balloon. The
    // history file and the statistics database are written at their paths.
    JobHealthMonitor(JobTable& jobs, QAbstractItemModel* rows, const Clock& clock, const QString& historyPath,
                     const QString& statsPath, QObject* parent);
    ~JobHealthMonitor() override;

    // The ways of notifying, in order: the first that can show a notification
    // shows it. This object becomes their parent.
    void UseNotifiers(const QList<platform::Notifier*>& notifiers);

    // Records a visit of `url` that started at `startedUtc`; `job` is its row
    // while it has one (a job deleted during its visit has none). Its state
    // change, if any, waits for the end of the visits.
    void RecordVisit(const QString& url, const QPersistentModelIndex& job, const QDateTime& startedUtc,
                     const VisitOutcome& outcome, int waitMs);
    // The job with this URL is no longer visited under it: it was deleted or
    // disabled, or given another URL (pass the old one). Call it after the
    // change, for each job it touches. Its outage, if it is failing, ends in
    // the statistics at its last failed visit, and the same URL visited again
    // later starts afresh.
    void JobNoLongerVisited(const QString& url);
    // The visits of a phase are over: one notification for their changes, then the tray.
    void EndVisits();
    // The tray icon shows the program's icon, or while enabled jobs fail, the
    // icon with a warning mark and a second line of its tip. Called whenever
    // the jobs that count may have changed.
    void ShowTrayHealth();

    // The history file: every log entry, written off this thread.
    void AppendHistory(const QString& entry);
    QString HistoryPath() const;

    // The statistics' writer, which records every visit: its Recorded signal
    // says when a batch is in the database.
    StatsWriter* Stats() const { return stats; }

signals:
    // Every visit's outcome, for whatever keeps a record of visits: the job's URL as typed
    // (passwords included: it is what identifies a job), the visit's start in UTC.
    void VisitRecorded(const QString& url, const QDateTime& startedUtc, const VisitOutcome& outcome);
    // The user clicked a notification; `job` is the row it names first, invalid once gone.
    void NotificationClicked(const QPersistentModelIndex& job);
    // Why the history or the statistics could not be written, once for each run of failed writes.
    void HistoryFailed(const QString& reason);

private:
    // Shows the notification the first way that can, from notifiers[firstNotifier] on.
    void Notify(const QString& summary, const QString& body, quint64 tag, qsizetype firstNotifier);

    JobTable& jobs;
    QAbstractItemModel* rows;
    const Clock& clock;
    HistoryWriter* history;
    StatsWriter* stats;
    QList<platform::Notifier*> notifiers;
    // The rows' state icons, made once and shared by every row.
    std::array<QIcon, 3> stateIcons;
    struct ChangedJob {
        QPersistentModelIndex job;
        HealthChange change;
    };
    QList<ChangedJob> changes; // of the visits under way, in the order they ended
    // The job each recent notification names first, by tag.
    QHash<quint64, QPersistentModelIndex> notifiedJobs;
    quint64 lastNotificationTag = 0;
    QString trayTip;
};
