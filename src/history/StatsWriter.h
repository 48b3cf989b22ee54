#pragma once

#include "history/BackgroundWriter.h"
#include "history/StatsDatabase.h"

#include <QObject>

// Records visits in the statistics database on a thread of its own, so a slow,
// locked or full disk never holds up a visit or the window. Record only queues
// the visit; the thread writes what came in the last second in one transaction.
// A database it cannot use is reported once and tried again by itself; a
// damaged one is mended, or else moved aside and a new one started. A program
// killed at any moment loses at most the visits of the batch it was writing.
// At its end, what is queued is written as BackgroundWriter says.
class StatsWriter final : public QObject {
    Q_OBJECT

public:
    static constexpr int kBatchMs = 1000;
    // Visits kept while the database cannot take them; later ones are left out.
    static constexpr size_t kMaxWaiting = 100000;

    explicit StatsWriter(const QString& path, StatsLimits limits = {}, QObject* parent = nullptr);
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
    // Waits until what was queued so far has been dealt with: written, or
    // kept for another try after a failure that is told; false after timeoutMs.
    bool WaitUntilWritten(int timeoutMs);

    QString Path() const { return path; }

signals:
    // In this object's thread: why the statistics could not be recorded, once
    // for each run of failures of the same kind.
    void Failed(const QString& reason);
    // In this object's thread: the jobs whose visits a batch has just recorded.
    void Recorded(const QStringList& urls);

private:
    struct Store;
    using Tell = BackgroundWriter<VisitRecord>::Tell;

    QString path;
    BackgroundWriter<VisitRecord> writer;
};
