#pragma once

#include "history/StatsDatabase.h"

#include <QObject>

#include <memory>
#include <thread>

// Records visits in the statistics database on a thread of its own, so a slow,
// locked or full disk never holds up a visit or the window. Record only queues
// the visit; the thread writes what came in the last second in one transaction.
// A database it cannot use is reported once and tried again by itself; a
// damaged one is moved aside and a new one started. A program killed at any
// moment loses at most the visits of the batch it was writing.
class StatsWriter final : public QObject {
    Q_OBJECT

public:
    static constexpr int kBatchMs = 1000;
    // Visits kept while the database cannot take them; the oldest go beyond that.
    static constexpr int kMaxWaiting = 100000;
    static constexpr int kDrainMs = 2000;

    explicit StatsWriter(const QString& path, StatsLimits limits = {}, QObject* parent = nullptr);
    // Writes what is still queued, waiting at most kDrainMs for the disk.
    ~StatsWriter() override;

    // Queues a visit of the job at `url` that waited at most waitMs for its
    // reply: a visit without one is recorded as having taken all of it. The
    // job's open outage ends at its last failure when this visit comes more
    // than outageGapMs after it (0: however long after).
    void Record(const QString& url, const QDateTime& startedUtc, const VisitOutcome& outcome, int waitMs,
                qint64 outageGapMs = 0);
    // Queues the end of the visits under `url` (the job was deleted, disabled
    // or given another URL): its open outage ends at its last failure, and a
    // job with that URL later starts afresh.
    void JobLeft(const QString& url);
    QString Path() const { return path; }

signals:
    // In this object's thread: why the statistics could not be recorded, once
    // for each run of failures of the same kind.
    void Failed(const QString& reason);
    // In this object's thread: the jobs whose visits a batch has just recorded.
    void Recorded(const QStringList& urls);

private:
    void Queue(VisitRecord visit);

    struct Shared;
    QString path;
    std::shared_ptr<Shared> shared;
    std::thread thread;
};
