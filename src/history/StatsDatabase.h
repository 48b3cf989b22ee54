#pragma once

#include "history/ResponseSpread.h"
#include "scheduler/VisitOutcome.h"

#include <QDateTime>
#include <QElapsedTimer>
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
    // How long the visit took: until the reply or the transfer's error, or for
    // a visit without a reply, the whole wait. Never a response time when failed.
    qint64 elapsedMs = 0;
    // As VisitFailed says: the transfer failed, no reply came within the wait,
    // or the server answered with a status of 400 or more. A 500 that came in
    // 4 ms is a failure, not a fast answer: it counts in the uptime and in its
    // outage, never in a response time.
    bool failed = false;
    VisitOutcome::Kind kind = VisitOutcome::Kind::NoReply;
    qint32 code = 0;      // the HTTP status or the transfer's error code
    QString text;         // the reason phrase or the error's text
    // The job's open outage ends at its last failure when this visit comes
    // more than this after it: nobody knows what happened while the job was
    // not visited (Tolvar not running, the computer asleep). 0: no limit.
    qint64 outageGapMs = 0;
    // Not a visit: from here on the job is no longer visited under this URL
    // (deleted, disabled, given another). Its open outage ends at its last failure.
    bool jobLeft = false;
};

// A job's summary of one hour (or of any stretch of time). The times are those
// of the answered visits alone; failed visits are only counted.
struct HourRecord {
    qint64 hour = 0;      // hours since the epoch, UTC
    qint64 visits = 0;    // all of them, answered or failed
    qint64 failures = 0;
    qint64 sumMs = 0;     // sum, least, greatest and spread of the answered visits' times;
    qint64 minMs = 0;     // 0 while there is no answered visit
    qint64 maxMs = 0;
    ResponseSpread spread;

    qint64 Answered() const { return visits - failures; }

    // Counts a visit of this hour in.
    void Add(const VisitRecord& visit);
    // Counts another summary in (its hour is not looked at).
    void Merge(const HourRecord& other);
};

// A run of failed visits: from the first failure to the next answered visit,
// or to its last failure when the job stopped being visited meanwhile.
struct OutageRecord {
    enum class Ended {
        Answered,   // at the job's next answered visit
        JobChanged, // at its last failure: the job was deleted, disabled or given another URL
        NotWatched, // at its last failure: no visit came for longer than the job's longest interval
    };
    qint64 startMs = 0;
    std::optional<qint64> endMs; // none while the job still fails; never before startMs
    Ended ended = Ended::Answered;
    qint64 lastFailureMs = 0;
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

    static constexpr int kFormat = 3;
    // How long a connection waits for another one's lock before it gives up
    // with Problem::Locked: the writer's thread and the report can wait, a
    // read on the GUI thread must not freeze the window.
    static constexpr int kLockWaitMs = 2000;
    static constexpr int kGuiLockWaitMs = 50;

    StatsDatabase(QString path, Mode mode, StatsLimits limits = {}, int lockWaitMs = kLockWaitMs);
    ~StatsDatabase();
    StatsDatabase(const StatsDatabase&) = delete;
    StatsDatabase& operator=(const StatsDatabase&) = delete;

    // Opens (and for ReadWrite makes, readable by its user alone) the database
    // and checks its format. Open again after a failure to try once more.
    Status Open();
    void Close();
    bool IsOpen() const { return db != nullptr; }
    QString Path() const { return path; }

    // How the database knows a job: its URL with the password left out (shown
    // as "***") and, for a URL with a password, a one-way hash of the whole URL
    // after it, so that jobs that differ only in their password stay apart:
    // "http://user:***@a.test/ (1a2b3c4d)". A URL without a password is its own
    // identity. What Urls() gives; every read takes either form.
    static QString JobKey(const QString& url);

    // Records the visits, their hours' summaries and outages in one
    // transaction, then ages out what is past its time and keeps the file
    // (with its journal) under its cap; a batch that meets the cap makes room
    // by the same rule and goes in. A failed batch leaves the database as it was.
    // The time ageing goes by is the newest visit's start, but never more than
    // a day after the newest time stored when this connection first recorded
    // plus the time that has really passed since, nor past the computer's
    // clock: a clock set far ahead cannot erase what is kept.
    Status Record(const std::vector<VisitRecord>& visits);

    // After a damage was met: rebuilds the indexes and checks the file.
    // True when it is sound again, and can be used on (it is open then).
    bool Mend();

    // Moves a damaged database (and its journal files) aside as
    // <path>.corrupt-<yyyyMMdd-HHmmss> so a new one can start, in place of
    // any copy moved aside before: one is kept at most. Closes first.
    // Returns the new name, empty when it could not be moved.
    QString MoveAside(const QDateTime& nowUtc);

    // ---- Reading ----
    QStringList Urls() const;                       // every job with figures (JobKey), in that order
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
    // The first failure of a read since the outermost ReadSnapshot began (or
    // since the connection opened), if any: what a caller of several reads reports.
    Status LastReadStatus() const { return readStatus; }

    // Reads one snapshot of the database while it lives: every read of this
    // connection made meanwhile sees the same state, whatever the writer
    // commits or ages out in between. Snapshots nest; the outermost one begins
    // and ends the read transaction and starts LastReadStatus afresh.
    //     StatsDatabase::ReadSnapshot snapshot(database);
    //     ... reads ...
    //     if (!database.LastReadStatus()) ...
    class ReadSnapshot final {
    public:
        explicit ReadSnapshot(const StatsDatabase& database);
        ~ReadSnapshot();
        ReadSnapshot(const ReadSnapshot&) = delete;
        ReadSnapshot& operator=(const ReadSnapshot&) = delete;

    private:
        const StatsDatabase& database;
        bool outermost = false;
    };

private:
    struct Statement;
    Status Fail(int code) const;
    // Keeps the first failure of the reads (code is a read's last step).
    void NoteRead(int code, int expected) const;
    Status Exec(const char* sql) const;
    Status ReadFormat();
    Status CheckFormat();
    class Transaction;
    Status WriteBatch(const std::vector<VisitRecord>& visits);
    Status AgeOut(qint64 nowMs);
    Status KeepUnderCap(double share);
    // The newest start stored, INT64_MIN when there is none.
    Status NewestStoredMs(qint64& newestMs) const;
    QString StoredUrl(const QString& url) const;
    qint64 WalLimitBytes() const;
    qint64 PageSize() const;
    std::optional<qint64> JobId(const QString& url) const;

    QString path;
    Mode mode;
    StatsLimits limits;
    int lockWaitMs;
    sqlite3* db = nullptr;
    qint64 lastAgedHour = -1;
    qint64 ageTimeMs = 0;                  // what ageing and the cap take as now
    std::optional<qint64> newestStoredMs; // the newest start stored, read once a connection finds one
    QElapsedTimer sinceNewestStored;      // started when it was read
    qint64 format = 0;
    mutable Status readStatus;
    mutable std::unordered_map<const char*, sqlite3_stmt*> statements; // prepared once, by their text
    mutable QHash<QString, qint64> jobIds;
};

QString ProblemText(StatsDatabase::Problem problem);
