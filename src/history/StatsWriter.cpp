#include "history/StatsWriter.h"

#include <QDir>
#include <QSet>

#include <utility>

// The database as the writer's thread uses it, and what it told the owner.
struct StatsWriter::Store {
    Store(StatsWriter* owner_, const QString& path, StatsLimits limits)
        : owner(owner_), database(path, StatsDatabase::Mode::ReadWrite, limits)
    {
    }

    StatsWriter* const owner; // told through `tell` alone, which knows whether it lives
    StatsDatabase database;
    StatsDatabase::Problem reported = StatsDatabase::Problem::None;
    bool newer = false; // a newer format is left alone for the rest of the run

    void Report(const StatsDatabase::Status& status, const Tell& tell)
    {
        if (status.problem == reported)
            return;
        reported = status.problem;
        if (status)
            return;
        QString reason = QStringLiteral("The statistics database %1 could not be used (%2): %3")
                             .arg(QDir::toNativeSeparators(database.Path()), ProblemText(status.problem), status.reason);
        if (status.problem == StatsDatabase::Problem::Newer)
            reason += QStringLiteral("; it is left as it is, and this run records no statistics");
        else
            reason += QStringLiteral("; visits go on, and recording resumes by itself");
        tell([target = owner, reason] { emit target->Failed(reason); });
    }

    // Opens the database when it is not open, mending or moving aside a damaged one.
    StatsDatabase::Status Open(const Tell& tell)
    {
        if (database.IsOpen())
            return {};
        StatsDatabase::Status status = database.Open();
        if (status.problem == StatsDatabase::Problem::Corrupt)
            status = MendOrStartAgain(status, tell);
        newer = status.problem == StatsDatabase::Problem::Newer;
        return status;
    }

    // A damage that rebuilding the indexes mends keeps the file; any other
    // moves it aside.
    StatsDatabase::Status MendOrStartAgain(StatsDatabase::Status damaged, const Tell& tell)
    {
        if (database.Mend()) {
            damaged.reason += QStringLiteral("; its indexes were rebuilt, which mended it");
            Report(damaged, tell);
            return {};
        }
        const QString aside = database.MoveAside(QDateTime::currentDateTimeUtc());
        if (aside.isEmpty())
            return damaged;
        damaged.reason += QStringLiteral("; it was moved aside as %1 and a new one started").arg(QDir::toNativeSeparators(aside));
        Report(damaged, tell);
        return database.Open();
    }

    // True when the batch is dealt with: written, or dropped for a newer format.
    bool Write(const std::vector<VisitRecord>& batch, const Tell& tell)
    {
        if (newer)
            return true;
        StatsDatabase::Status status = Open(tell);
        if (status)
            status = database.Record(batch);
        if (status.problem == StatsDatabase::Problem::Corrupt) {
            status = MendOrStartAgain(status, tell);
            if (status)
                status = database.Record(batch);
        } else if (!status && status.problem != StatsDatabase::Problem::Full) {
            // Locked or failing otherwise: open afresh next time.
            database.Close();
        }
        Report(status, tell);
        if (status) {
            // Each once, in the order of their first visit; a batch holds up
            // to 100,000 visits.
            QStringList urls;
            QSet<QString> seen;
            for (const VisitRecord& visit : batch) {
                if (!seen.contains(visit.url)) {
                    seen.insert(visit.url);
                    urls.append(visit.url);
                }
            }
            tell([target = owner, urls] { emit target->Recorded(urls); });
        }
        return status || newer;
    }
};

StatsWriter::StatsWriter(const QString& path_, StatsLimits limits, QObject* parent)
    : QObject(parent)
    , path(path_)
    , writer(this,
             [store = std::make_shared<Store>(this, path_, limits)](const std::vector<VisitRecord>& batch,
                                                                   const Tell& tell) { return store->Write(batch, tell); },
             std::chrono::milliseconds(kBatchMs), kMaxWaiting)
{
}

StatsWriter::~StatsWriter() = default;

void StatsWriter::Record(const QString& url, const QDateTime& startedUtc, const VisitOutcome& outcome, int waitMs,
                         qint64 outageGapMs)
{
    const qint64 elapsedMs = outcome.kind == VisitOutcome::Kind::NoReply ? waitMs : outcome.elapsedMs;
    writer.Queue({url, startedUtc.toMSecsSinceEpoch(), elapsedMs, VisitFailed(outcome), outcome.kind, outcome.code,
                  outcome.text, outageGapMs});
}

void StatsWriter::JobLeft(const QString& url)
{
    VisitRecord left;
    left.url = url;
    left.jobLeft = true;
    writer.Queue(std::move(left));
}

bool StatsWriter::WaitUntilWritten(int timeoutMs)
{
    return writer.WaitUntilWritten(timeoutMs);
}
