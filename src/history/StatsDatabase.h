#pragma once

#include "history/ResponseSpread.h"
#include "scheduler/VisitOutcome.h"

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <unordered_map>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

// One visit as the statistics keep it.
struct VisitRecord {
    QString url;          // the job's URL as typed
    qint64 startMs = 0;   // when the visit started, UTC milliseconds since the epoch
    qint64 elapsedMs = 0;
    bool failed = false;
    VisitOutcome::Kind kind = VisitOutcome::Kind::NoReply;
    qint32 code = 0;      // the HTTP status or the transfer's error code
    QString text;         // the reason phrase or the error's text
};

// A job's summary of one hour. The times (sum, least, most, spread) are those
// of the answered visits alone: a failed visit has no response time.
struct HourRecord {
    qint64 hour = 0;      // hours since the epoch, UTC
    qint64 visits = 0;    // all of them, failed ones included
    qint64 failures = 0;
    qint64 sumMs = 0;
    qint64 minMs = 0;
    qint64 maxMs = 0;
    ResponseSpread spread;

    qint64 Answered() const { return visits - failures; }

    // Counts a visit of this hour in.
    void Add(const VisitRecord& visit);
    // Counts another summary in (its hour is not looked at).
    void Merge(const HourRecord& other);
};

// A run of failed visits: from the first failure to the next answered visit.
struct OutageRecord {
    qint64 startMs = 0;
    std::optional<qint64> endMs; // none while the job still fails
    qint64 failures = 0;
    VisitOutcome first;          // the first failure's outcome
};

// How long the database keeps what, and how large it may grow.
struct StatsLimits {
    static constexpr qint64 kDayMs = 24LL * 3600 * 1000;
    qint64 keepVisitsMs = 30 * kDayMs;
    qint64 keepSummariesMs = 400 * kDayMs;
    qint64 capBytes = 256LL * 1024 * 1024;
};

// The statistics database (tolvar.db): every visit for a recent period, a
// summary per job and hour for much longer, and the outages. One object is one
// connection, used by one thread at a time: the writer's thread records, the
// window and the report read through connections of their own (WAL lets them
// read while it writes, also from another process).
class StatsDatabase final {
public:
    enum class Mode { ReadWrite, ReadOnly };
    enum class Problem {
        None,
        Missing, // read-only, and there is no database yet
        Locked,  // another connection holds it longer than the busy timeout
        Corrupt, // not a database, or a damaged one
        Newer,   // written by a newer Tolvar, in a format this one does not know
        Full,    // the disk is full
        Other,
    };
    struct Status {
        Problem problem = Problem::None;
        QString reason; // the database's own words, for the user
        explicit operator bool() const { return problem == Problem::None; }
    };

    static constexpr int kFormat = 2;

    StatsDatabase(QString path, Mode mode, StatsLimits limits = {});
    ~StatsDatabase();
    StatsDatabase(const StatsDatabase&) = delete;
    StatsDatabase& operator=(const StatsDatabase&) = delete;

    // Opens (and for ReadWrite makes, readable by its user alone) the database
    // and checks its format. Open again after a failure to try once more.
    Status Open();
    void Close();
    bool IsOpen() const { return db != nullptr; }
    QString Path() const { return path; }

    // Records the visits, their hours' summaries and outages in one
    // transaction, then ages out what is past its time (taking the newest
    // visit's start as now) and keeps the file under its cap. A failed batch
    // leaves the database as it was.
    Status Record(const std::vector<VisitRecord>& visits);

    // Moves a damaged database (and its journal files) aside as
    // <path>.corrupt-<yyyyMMdd-HHmmss> so a new one can start. Closes first.
    // Returns the new name, empty when it could not be moved.
    QString MoveAside(const QDateTime& nowUtc);

    // ---- Reading ----
    QStringList Urls() const;                       // every job with figures, in URL order
    std::optional<qint64> OldestVisitMs(const QString& url) const;
    // Visits with fromMs <= start < toMs, oldest first.
    std::vector<VisitRecord> Visits(const QString& url, qint64 fromMs, qint64 toMs) const;
    // Calls use for each summary with fromHour <= hour < toHour, oldest first:
    // a year of a job's hours is read without holding them all.
    void ForEachHour(const QString& url, qint64 fromHour, qint64 toHour,
                     const std::function<void(const HourRecord&)>& use) const;
    // The summaries with fromHour <= hour < toHour taken together, summed in
    // the database from the days' summaries where whole days lie in the range
    // (its hour is fromHour); none when there are none.
    std::optional<HourRecord> SumOfHours(const QString& url, qint64 fromHour, qint64 toHour) const;
    // Outages that overlap [fromMs, toMs), oldest first.
    std::vector<OutageRecord> Outages(const QString& url, qint64 fromMs, qint64 toMs) const;
    // How many there are: what a report counts, without reading them.
    qint64 OutageCount(const QString& url, qint64 fromMs, qint64 toMs) const;
    // Pages in use, in bytes: what the cap limits (free pages are used again).
    qint64 UsedBytes() const;
    // The last failure of a read, if any.
    Status LastReadStatus() const { return readStatus; }

private:
    struct Statement;
    Status Fail(int code) const;
    Status Exec(const char* sql) const;
    Status ReadFormat();
    Status CheckFormat();
    Status WriteBatch(const std::vector<VisitRecord>& visits);
    Status AgeOut(qint64 nowMs);
    Status KeepUnderCap();
    qint64 PageSize() const;
    std::optional<qint64> JobId(const QString& url) const;

    QString path;
    Mode mode;
    StatsLimits limits;
    sqlite3* db = nullptr;
    qint64 lastAgedHour = -1;
    qint64 format = 0;
    mutable Status readStatus;
    mutable std::unordered_map<const char*, sqlite3_stmt*> statements; // prepared once, by their text
    mutable QHash<QString, qint64> jobIds;
};

QString ProblemText(StatsDatabase::Problem problem);
