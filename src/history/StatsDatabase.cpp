#include "history/StatsDatabase.h"

#include "jobs/UrlText.h"
#include "platform/DataFolders.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStorageInfo>

#include <sqlite3.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <type_traits>
#include <unordered_map>
#include <utility>

namespace {

constexpr qint64 kHourMs = 3600 * 1000;
// Trimming for the cap stops this far below it, so the batches that follow fit.
constexpr double kCapTarget = 0.9;

// The steps of the file's format, in order: a new database takes them all, an
// older one the steps it lacks. After step i the format is i + 1.
const char* const kFormatSteps[] = {
    R"(
CREATE TABLE jobs(id INTEGER PRIMARY KEY, url TEXT NOT NULL UNIQUE);
CREATE TABLE visits(job INTEGER NOT NULL, started INTEGER NOT NULL, ms INTEGER NOT NULL,
    failed INTEGER NOT NULL, kind INTEGER NOT NULL, code INTEGER NOT NULL,
    PRIMARY KEY(job, started)) WITHOUT ROWID;
CREATE TABLE hours(job INTEGER NOT NULL, hour INTEGER NOT NULL, visits INTEGER NOT NULL,
    failures INTEGER NOT NULL, sum_ms INTEGER NOT NULL, min_ms INTEGER NOT NULL, max_ms INTEGER NOT NULL,
    spread BLOB NOT NULL, PRIMARY KEY(job, hour)) WITHOUT ROWID;
CREATE TABLE outages(job INTEGER NOT NULL, started INTEGER NOT NULL, ended INTEGER,
    failures INTEGER NOT NULL, kind INTEGER NOT NULL, code INTEGER NOT NULL, text TEXT NOT NULL,
    PRIMARY KEY(job, started)) WITHOUT ROWID;
CREATE INDEX open_outages ON outages(job) WHERE ended IS NULL;
)",
    // A summary per job and UTC day besides the hours': a year's figures read a
    // 24th of the rows. A database of the first format gets them from its hours.
    R"(
CREATE TABLE days(job INTEGER NOT NULL, day INTEGER NOT NULL, visits INTEGER NOT NULL,
    failures INTEGER NOT NULL, sum_ms INTEGER NOT NULL, min_ms INTEGER NOT NULL, max_ms INTEGER NOT NULL,
    spread BLOB NOT NULL, PRIMARY KEY(job, day)) WITHOUT ROWID;
INSERT INTO days SELECT job, hour / 24, SUM(visits), SUM(failures), SUM(sum_ms), MIN(min_ms), MAX(max_ms),
    spread_sum(spread) FROM hours GROUP BY job, hour / 24;
)",
    // Jobs are known by their URLs without passwords. Outages know their last
    // failure and how they ended. The summaries' times become those of the
    // answered visits alone: an hour whose visits are all still held is summed
    // again from them, and a summary of failures alone keeps no time; the
    // failures' share of an older summary that also has answered visits cannot
    // be told apart, and stays in it. The days are summed again from their hours
    // where those are all still held.
    R"(
UPDATE jobs SET url = job_key(url);
ALTER TABLE outages ADD COLUMN last_failed INTEGER;
ALTER TABLE outages ADD COLUMN ended_by INTEGER NOT NULL DEFAULT 0;
UPDATE outages SET last_failed = IFNULL((SELECT MAX(v.started) FROM visits v WHERE v.job = outages.job AND v.failed
    AND v.started >= outages.started AND (outages.ended IS NULL OR v.started < outages.ended)), started);
UPDATE hours SET sum_ms = 0, min_ms = 0, max_ms = 0, spread = X'' WHERE failures = visits;
UPDATE hours SET (sum_ms, min_ms, max_ms, spread) = (SELECT IFNULL(SUM(v.ms), 0), IFNULL(MIN(v.ms), 0),
        IFNULL(MAX(v.ms), 0), spread_of(v.ms) FROM visits v WHERE v.job = hours.job
        AND v.started >= hours.hour * 3600000 AND v.started < (hours.hour + 1) * 3600000 AND NOT v.failed)
    WHERE failures > 0 AND failures < visits AND visits = (SELECT COUNT(*) FROM visits v WHERE v.job = hours.job
        AND v.started >= hours.hour * 3600000 AND v.started < (hours.hour + 1) * 3600000);
UPDATE days SET sum_ms = 0, min_ms = 0, max_ms = 0, spread = X'' WHERE failures = visits;
UPDATE days SET (sum_ms, min_ms, max_ms, spread) = (SELECT SUM(h.sum_ms),
        IFNULL(MIN(CASE WHEN h.visits > h.failures THEN h.min_ms END), 0), MAX(h.max_ms), spread_sum(h.spread)
        FROM hours h WHERE h.job = days.job AND h.hour >= days.day * 24 AND h.hour < days.day * 24 + 24)
    WHERE failures > 0 AND failures < visits AND visits = (SELECT SUM(h.visits) FROM hours h WHERE h.job = days.job
        AND h.hour >= days.day * 24 AND h.hour < days.day * 24 + 24);
)",
};
static_assert(std::size(kFormatSteps) == StatsDatabase::kFormat);
constexpr qint64 kFormatWithDays = 2;
constexpr qint64 kFormatWithKeys = 3;

constexpr qint64 kHoursPerDay = 24;

qint64 HourOf(qint64 ms)
{
    return ms >= 0 ? ms / kHourMs : (ms - kHourMs + 1) / kHourMs;
}

qint64 DayOf(qint64 hour)
{
    return hour >= 0 ? hour / kHoursPerDay : (hour - kHoursPerDay + 1) / kHoursPerDay;
}

// spread_sum(spread): the spreads of a query's rows counted together, as one
// spread in the same form. Summing a year of hours inside the database reads
// each row's spread where it lies instead of copying it out row by row.
static_assert(std::is_trivially_copyable_v<ResponseSpread> && std::is_trivially_destructible_v<ResponseSpread>,
              "an aggregate's memory starts zeroed, which is an empty spread, and is freed without a destructor");

void SpreadSumStep(sqlite3_context* context, int, sqlite3_value** values)
{
    auto* sum = static_cast<ResponseSpread*>(sqlite3_aggregate_context(context, sizeof(ResponseSpread)));
    if (!sum) {
        sqlite3_result_error_nomem(context);
        return;
    }
    const auto* bytes = static_cast<const char*>(sqlite3_value_blob(values[0]));
    sum->AddBytes(bytes, sqlite3_value_bytes(values[0]));
}

// spread_of(ms): the times of a query's rows as one spread.
void SpreadOfStep(sqlite3_context* context, int, sqlite3_value** values)
{
    auto* spread = static_cast<ResponseSpread*>(sqlite3_aggregate_context(context, sizeof(ResponseSpread)));
    if (!spread) {
        sqlite3_result_error_nomem(context);
        return;
    }
    spread->Add(sqlite3_value_int64(values[0]));
}

// job_key(url): StatsDatabase::JobKey, for the upgrade of the jobs' URLs.
void JobKeyOf(sqlite3_context* context, int, sqlite3_value** values)
{
    const QString url = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_value_text(values[0])),
                                          sqlite3_value_bytes(values[0]));
    const QByteArray key = StatsDatabase::JobKey(url).toUtf8();
    sqlite3_result_text(context, key.constData(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
}

void SpreadSumFinal(sqlite3_context* context)
{
    const auto* sum = static_cast<const ResponseSpread*>(sqlite3_aggregate_context(context, 0));
    const QByteArray bytes = sum ? sum->ToBytes() : QByteArray();
    sqlite3_result_blob(context, bytes.constData(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
}

} // namespace

void HourRecord::Add(const VisitRecord& visit)
{
    visits += 1;
    if (visit.failed) {
        failures += 1;
        return;
    }
    minMs = Answered() == 1 ? visit.elapsedMs : std::min(minMs, visit.elapsedMs);
    maxMs = std::max(maxMs, visit.elapsedMs);
    sumMs += visit.elapsedMs;
    spread.Add(visit.elapsedMs);
}

void HourRecord::Merge(const HourRecord& other)
{
    if (other.Answered() > 0) {
        minMs = Answered() == 0 ? other.minMs : std::min(minMs, other.minMs);
        maxMs = std::max(maxMs, other.maxMs);
        sumMs += other.sumMs;
        spread.Merge(other.spread);
    }
    visits += other.visits;
    failures += other.failures;
}

// A prepared statement, kept by the connection and used again; reset when done.
struct StatsDatabase::Statement {
    Statement(const StatsDatabase& owner, const char* sql)
        : owner(owner)
    {
        auto& cached = owner.statements[sql];
        if (!cached)
            prepared = sqlite3_prepare_v3(owner.db, sql, -1, SQLITE_PREPARE_PERSISTENT, &cached, nullptr);
        stmt = cached;
    }
    ~Statement()
    {
        if (stmt) {
            sqlite3_reset(stmt);
            sqlite3_clear_bindings(stmt);
        }
    }
    Statement& Bind(int at, qint64 value)
    {
        sqlite3_bind_int64(stmt, at, value);
        return *this;
    }
    Statement& Bind(int at, const QString& text)
    {
        const QByteArray utf8 = text.toUtf8();
        sqlite3_bind_text(stmt, at, utf8.constData(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Statement& Bind(int at, const QByteArray& blob)
    {
        sqlite3_bind_blob(stmt, at, blob.constData(), static_cast<int>(blob.size()), SQLITE_TRANSIENT);
        return *this;
    }
    // SQLITE_ROW, SQLITE_DONE or the failure.
    int Step() { return stmt ? sqlite3_step(stmt) : prepared; }
    qint64 Int(int column) const { return sqlite3_column_int64(stmt, column); }
    bool IsNull(int column) const { return sqlite3_column_type(stmt, column) == SQLITE_NULL; }
    QString Text(int column) const
    {
        return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, column)),
                                 sqlite3_column_bytes(stmt, column));
    }
    QByteArray Blob(int column) const
    {
        return QByteArray(static_cast<const char*>(sqlite3_column_blob(stmt, column)), sqlite3_column_bytes(stmt, column));
    }

    const StatsDatabase& owner;
    sqlite3_stmt* stmt = nullptr;
    int prepared = SQLITE_OK;
};

QString ProblemText(StatsDatabase::Problem problem)
{
    switch (problem) {
    case StatsDatabase::Problem::None: return {};
    case StatsDatabase::Problem::Missing: return QStringLiteral("there is no statistics database yet");
    case StatsDatabase::Problem::Locked: return QStringLiteral("it is locked by another program");
    case StatsDatabase::Problem::Corrupt: return QStringLiteral("it is damaged");
    case StatsDatabase::Problem::Newer: return QStringLiteral("a newer version of Tolvar wrote it");
    case StatsDatabase::Problem::Full: return QStringLiteral("the disk is full");
    case StatsDatabase::Problem::Other: break;
    }
    return QStringLiteral("it could not be used");
}

StatsDatabase::StatsDatabase(QString path_, Mode mode_, StatsLimits limits_, int lockWaitMs_)
    : path(std::move(path_))
    , mode(mode_)
    , limits(limits_)
    , lockWaitMs(lockWaitMs_)
{
}

StatsDatabase::~StatsDatabase()
{
    Close();
}

void StatsDatabase::Close()
{
    for (auto& [sql, stmt] : statements)
        sqlite3_finalize(stmt);
    statements.clear();
    jobIds.clear();
    newestStoredMs.reset();
    if (db)
        sqlite3_close_v2(db);
    db = nullptr;
}

StatsDatabase::Status StatsDatabase::Fail(int code) const
{
    Status status;
    switch (code & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED: status.problem = Problem::Locked; break;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB: status.problem = Problem::Corrupt; break;
    case SQLITE_FULL: status.problem = Problem::Full; break;
    default: status.problem = Problem::Other; break;
    }
    status.reason = QString::fromUtf8(db && sqlite3_errcode(db) == code ? sqlite3_errmsg(db) : sqlite3_errstr(code));
    return status;
}

void StatsDatabase::NoteRead(int code, int expected) const
{
    if (code != expected && readStatus)
        readStatus = Fail(code);
}

StatsDatabase::ReadSnapshot::ReadSnapshot(const StatsDatabase& database_)
    : database(database_)
    , outermost(database.db && sqlite3_get_autocommit(database.db))
{
    if (!outermost)
        return;
    database.readStatus = {};
    // Deferred: the snapshot is taken by the first read, which also meets a lock, if any.
    if (const Status begun = database.Exec("BEGIN"); !begun) {
        database.readStatus = begun;
        outermost = false;
    }
}

StatsDatabase::ReadSnapshot::~ReadSnapshot()
{
    if (outermost && !sqlite3_get_autocommit(database.db) && !database.Exec("COMMIT"))
        database.Exec("ROLLBACK");
}

StatsDatabase::Status StatsDatabase::Exec(const char* sql) const
{
    const int code = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    return code == SQLITE_OK ? Status{} : Fail(code);
}

StatsDatabase::Status StatsDatabase::Open()
{
    Close();
    readStatus = {};
    const bool readOnly = mode == Mode::ReadOnly;
    if (!QFile::exists(path)) {
        if (readOnly)
            return {Problem::Missing, ProblemText(Problem::Missing)};
        // What the jobs visit is their user's business: the user alone reads the
        // file, and the journal files that SQLite makes beside it take its permissions.
        platform::MakePrivateFolder(QFileInfo(path).path());
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFile::ReadOwner | QFile::WriteOwner)
            && !QFile::exists(path))
            return {Problem::Other, file.errorString()};
    }
    const int flags = (readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) | SQLITE_OPEN_NOMUTEX;
    if (const int code = sqlite3_open_v2(QDir::toNativeSeparators(path).toUtf8().constData(), &db, flags, nullptr);
        code != SQLITE_OK) {
        const Status status = Fail(code);
        Close();
        return status;
    }
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, lockWaitMs);
    constexpr int kPure = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
    sqlite3_create_function_v2(db, "spread_sum", 1, kPure, nullptr, nullptr, SpreadSumStep, SpreadSumFinal, nullptr);
    sqlite3_create_function_v2(db, "spread_of", 1, kPure, nullptr, nullptr, SpreadOfStep, SpreadSumFinal, nullptr);
    sqlite3_create_function_v2(db, "job_key", 1, kPure, nullptr, JobKeyOf, nullptr, nullptr, nullptr);
    const Status status = CheckFormat();
    if (!status)
        Close();
    return status;
}

StatsDatabase::Status StatsDatabase::ReadFormat()
{
    Statement version(*this, "PRAGMA user_version");
    const int code = version.Step();
    if (code != SQLITE_ROW)
        return Fail(code);
    format = version.Int(0);
    if (format > kFormat)
        return {Problem::Newer, QStringLiteral("its format %1 is newer than this Tolvar's %2").arg(format).arg(kFormat)};
    return {};
}

// A write transaction: begun when made, rolled back when it goes uncommitted,
// so that every way out of a batch leaves the database as it was. A failure's
// code is read before the rollback, which resets it.
class StatsDatabase::Transaction final {
public:
    explicit Transaction(const StatsDatabase& owner_) : owner(owner_), begun(owner.Exec("BEGIN IMMEDIATE")) {}
    ~Transaction()
    {
        if (begun && !committed)
            owner.Exec("ROLLBACK");
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    const Status& Begun() const { return begun; }
    Status Commit()
    {
        Status status = owner.Exec("COMMIT");
        committed = static_cast<bool>(status);
        return status;
    }

private:
    const StatsDatabase& owner;
    Status begun;
    bool committed = false;
};

StatsDatabase::Status StatsDatabase::CheckFormat()
{
    if (Status read = ReadFormat(); !read)
        return read;
    if (mode == Mode::ReadOnly) {
        if (format == 0)
            return {Problem::Missing, ProblemText(Problem::Missing)};
        // A reader goes through much of the file (a year of summaries): mapped,
        // its pages are read in place instead of copied one call at a time.
        const QByteArray map = "PRAGMA mmap_size=" + QByteArray::number(limits.capBytes);
        Exec(map.constData());
        return {};
    }
    // WAL lets readers go on while the writer writes; NORMAL loses no committed
    // batch when the program is killed, only at a power cut. The journal counts
    // toward the cap: it is folded in often and cut back to its share after.
    const qint64 walPages = WalLimitBytes() / PageSize();
    const QByteArray settings = "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA journal_size_limit="
        + QByteArray::number(WalLimitBytes()) + "; PRAGMA wal_autocheckpoint=" + QByteArray::number(std::max<qint64>(1, walPages / 2));
    Status status = Exec(settings.constData());
    if (status && format < kFormat) {
        // Passwords of an older file are overwritten, not only unlinked.
        Exec("PRAGMA secure_delete=ON");
        {
            // Read again inside the transaction: another copy may have taken the steps meanwhile.
            Transaction upgrade(*this);
            status = upgrade.Begun();
            if (status)
                status = ReadFormat();
            for (qint64 step = format; status && step < kFormat; ++step)
                status = Exec(kFormatSteps[step]);
            if (status) {
                const QByteArray version = "PRAGMA user_version=" + QByteArray::number(kFormat);
                status = Exec(version.constData());
            }
            if (status)
                status = upgrade.Commit();
        }
        Exec("PRAGMA secure_delete=OFF");
        if (status) {
            format = kFormat;
            Exec("PRAGMA wal_checkpoint(TRUNCATE)");
        }
    }
    if (!status)
        return status;
    // The hard limit under the cap, the journal's share left out: a batch that
    // would pass it fails, and room is made.
    const QByteArray cap = "PRAGMA max_page_count=" + QByteArray::number((limits.capBytes - WalLimitBytes()) / PageSize());
    return Exec(cap.constData());
}

qint64 StatsDatabase::WalLimitBytes() const
{
    return std::min<qint64>(4 * 1024 * 1024, limits.capBytes / 8);
}

qint64 StatsDatabase::PageSize() const
{
    Statement size(*this, "PRAGMA page_size");
    return size.Step() == SQLITE_ROW ? std::max<qint64>(512, size.Int(0)) : 4096;
}

qint64 StatsDatabase::UsedBytes() const
{
    Statement pages(*this, "SELECT (SELECT page_count FROM pragma_page_count()) - (SELECT freelist_count FROM pragma_freelist_count())");
    return pages.Step() == SQLITE_ROW ? pages.Int(0) * PageSize() : 0;
}

QString StatsDatabase::JobKey(const QString& url)
{
    const QString shown = UrlForDisplay(url);
    if (shown == url)
        return url;
    const QByteArray hash = QCryptographicHash::hash(url.toUtf8(), QCryptographicHash::Sha256).toHex().left(8);
    return shown + QStringLiteral(" (") + QString::fromLatin1(hash) + QLatin1Char(')');
}

QString StatsDatabase::StoredUrl(const QString& url) const
{
    // A file of an older format, read as it is, still has the URLs as typed.
    return format >= kFormatWithKeys ? JobKey(url) : url;
}

std::optional<qint64> StatsDatabase::JobId(const QString& url) const
{
    if (const auto found = jobIds.constFind(url); found != jobIds.cend())
        return *found;
    Statement select(*this, "SELECT id FROM jobs WHERE url = ?1");
    select.Bind(1, StoredUrl(url));
    if (select.Step() != SQLITE_ROW)
        return std::nullopt;
    return jobIds[url] = select.Int(0);
}

StatsDatabase::Status StatsDatabase::NewestStoredMs(qint64& newestMs) const
{
    Statement newest(*this, "SELECT MAX((SELECT MAX(started) FROM visits WHERE job = jobs.id)), "
                            "MAX((SELECT MAX(hour) FROM hours WHERE job = jobs.id)) FROM jobs");
    if (const int code = newest.Step(); code != SQLITE_ROW)
        return Fail(code);
    const qint64 visit = newest.IsNull(0) ? INT64_MIN : newest.Int(0);
    const qint64 hour = newest.IsNull(1) ? INT64_MIN : newest.Int(1) * kHourMs;
    newestMs = std::max(visit, hour);
    return {};
}

StatsDatabase::Status StatsDatabase::Record(const std::vector<VisitRecord>& visits)
{
    if (!db)
        return {Problem::Other, QStringLiteral("the database is not open")};
    qint64 newest = INT64_MIN;
    for (const VisitRecord& visit : visits) {
        if (!visit.jobLeft)
            newest = std::max(newest, visit.startMs);
    }
    if (newest == INT64_MIN)
        return visits.empty() ? Status{} : WriteBatch(visits);
    // Bound by the newest time stored when this connection first found one,
    // plus the time that has really passed since (a steady clock, which
    // setting the computer's clock does not move): batches stamped far ahead
    // cannot vouch for themselves, nor for each other. An empty database has
    // nothing to erase; it is read again at the next batch.
    if (!newestStoredMs) {
        qint64 stored = INT64_MIN;
        if (Status read = NewestStoredMs(stored); !read)
            return read;
        if (stored != INT64_MIN) {
            newestStoredMs = stored;
            sinceNewestStored.start();
        }
    }
    ageTimeMs = std::min(newest, QDateTime::currentMSecsSinceEpoch());
    if (newestStoredMs)
        ageTimeMs = std::min(ageTimeMs, *newestStoredMs + sinceNewestStored.elapsed() + StatsLimits::kDayMs);
    Status status = WriteBatch(visits);
    // The hard limit met within the batch: the oldest give way, more each
    // time, and the batch goes in. Full with room left on the disk is the cap;
    // a full disk keeps everything, and the batch waits.
    for (double share = kCapTarget * 0.75; status.problem == Problem::Full && share > 0.3; share -= 0.2) {
        if (QStorageInfo(QFileInfo(path).absolutePath()).bytesAvailable() < WalLimitBytes() || !KeepUnderCap(share))
            break;
        status = WriteBatch(visits);
    }
    if (!status)
        return status;
    if (Status aged = AgeOut(ageTimeMs); !aged)
        return aged;
    status = KeepUnderCap(kCapTarget);
    // A large batch leaves a large journal behind: folded in and cut back, so
    // that file and journal stay under the cap together.
    if (QFileInfo(path + QStringLiteral("-wal")).size() > WalLimitBytes())
        Exec("PRAGMA wal_checkpoint(TRUNCATE)");
    return status;
}

StatsDatabase::Status StatsDatabase::WriteBatch(const std::vector<VisitRecord>& visits)
{
    Transaction batch(*this);
    if (!batch.Begun())
        return batch.Begun();
    std::map<std::pair<qint64, qint64>, HourRecord> hours;
    int code = SQLITE_DONE;
    const auto done = [&code](int result) {
        code = result;
        return result == SQLITE_DONE || result == SQLITE_ROW;
    };
    // Ends the job's open outage at its last failure.
    const auto endAtLastFailure = [&](qint64 job, OutageRecord::Ended how) {
        Statement end(*this, "UPDATE outages SET ended = last_failed, ended_by = ?2 WHERE job = ?1 AND ended IS NULL");
        return done(end.Bind(1, job).Bind(2, static_cast<qint64>(how)).Step());
    };
    for (const VisitRecord& visit : visits) {
        std::optional<qint64> job = JobId(visit.url);
        if (visit.jobLeft) {
            if (job && !endAtLastFailure(*job, OutageRecord::Ended::JobChanged))
                break;
            continue;
        }
        if (!job) {
            Statement insert(*this, "INSERT INTO jobs(url) VALUES(?1)");
            if (!done(insert.Bind(1, JobKey(visit.url)).Step()))
                break;
            job = jobIds[visit.url] = sqlite3_last_insert_rowid(db);
        }
        {
            Statement insert(*this, "INSERT INTO visits(job, started, ms, failed, kind, code) "
                                    "VALUES(?1, ?2, ?3, ?4, ?5, ?6) ON CONFLICT DO NOTHING");
            insert.Bind(1, *job).Bind(2, visit.startMs).Bind(3, visit.elapsedMs).Bind(4, visit.failed);
            if (!done(insert.Bind(5, static_cast<qint64>(visit.kind)).Bind(6, visit.code).Step()))
                break;
        }
        // A visit recorded already (the same job and start) counts once.
        if (sqlite3_changes(db) == 0)
            continue;
        if (visit.outageGapMs > 0) {
            Statement unwatched(*this, "UPDATE outages SET ended = last_failed, ended_by = ?3 "
                                       "WHERE job = ?1 AND ended IS NULL AND ?2 - last_failed > ?4");
            unwatched.Bind(1, *job).Bind(2, visit.startMs).Bind(3, static_cast<qint64>(OutageRecord::Ended::NotWatched));
            if (!done(unwatched.Bind(4, visit.outageGapMs).Step()))
                break;
        }
        if (visit.failed) {
            Statement count(*this, "UPDATE outages SET failures = failures + 1, last_failed = MAX(last_failed, ?2) "
                                   "WHERE job = ?1 AND ended IS NULL");
            if (!done(count.Bind(1, *job).Bind(2, visit.startMs).Step()))
                break;
            if (sqlite3_changes(db) == 0) {
                Statement open(*this, "INSERT OR REPLACE INTO outages(job, started, ended, failures, kind, code, text, "
                                      "last_failed, ended_by) VALUES(?1, ?2, NULL, 1, ?3, ?4, ?5, ?2, 0)");
                open.Bind(1, *job).Bind(2, visit.startMs).Bind(3, static_cast<qint64>(visit.kind));
                if (!done(open.Bind(4, visit.code).Bind(5, visit.text).Step()))
                    break;
            }
        } else {
            // A clock set back meanwhile never ends an outage before its last failure.
            Statement close(*this, "UPDATE outages SET ended = MAX(?2, last_failed), ended_by = ?3 "
                                   "WHERE job = ?1 AND ended IS NULL");
            close.Bind(1, *job).Bind(2, visit.startMs).Bind(3, static_cast<qint64>(OutageRecord::Ended::Answered));
            if (!done(close.Step()))
                break;
        }
        hours[{*job, HourOf(visit.startMs)}].Add(visit);
    }
    // The batch's hours, then its days, each added to what the table holds.
    std::map<std::pair<qint64, qint64>, HourRecord> days;
    for (const auto& [key, hour] : hours)
        days[{key.first, DayOf(key.second)}].Merge(hour);
    struct Summaries {
        std::map<std::pair<qint64, qint64>, HourRecord>& batch;
        const char* select;
        const char* write;
    };
    const Summaries tables[] = {
        {hours, "SELECT visits, failures, sum_ms, min_ms, max_ms, spread FROM hours WHERE job = ?1 AND hour = ?2",
         "INSERT OR REPLACE INTO hours(job, hour, visits, failures, sum_ms, min_ms, max_ms, spread) "
         "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)"},
        {days, "SELECT visits, failures, sum_ms, min_ms, max_ms, spread FROM days WHERE job = ?1 AND day = ?2",
         "INSERT OR REPLACE INTO days(job, day, visits, failures, sum_ms, min_ms, max_ms, spread) "
         "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)"},
    };
    for (const Summaries& table : tables) {
        for (auto& [key, summary] : table.batch) {
            if (!(code == SQLITE_DONE || code == SQLITE_ROW))
                break;
            Statement select(*this, table.select);
            select.Bind(1, key.first).Bind(2, key.second);
            if (const int found = select.Step(); found == SQLITE_ROW) {
                summary.Merge({key.second, select.Int(0), select.Int(1), select.Int(2), select.Int(3), select.Int(4),
                               ResponseSpread::FromBytes(select.Blob(5))});
            } else if (!done(found)) {
                break;
            }
            Statement write(*this, table.write);
            write.Bind(1, key.first).Bind(2, key.second).Bind(3, summary.visits).Bind(4, summary.failures);
            write.Bind(5, summary.sumMs).Bind(6, summary.minMs).Bind(7, summary.maxMs);
            done(write.Bind(8, summary.spread.ToBytes()).Step());
        }
    }
    Status status = code == SQLITE_DONE || code == SQLITE_ROW ? batch.Commit() : Fail(code);
    // Ids of jobs inserted in a batch rolled back are gone with it.
    if (!status)
        jobIds.clear();
    return status;
}

StatsDatabase::Status StatsDatabase::AgeOut(qint64 nowMs)
{
    // Once an hour is often enough: nothing ages by more than that in between.
    const qint64 hour = HourOf(nowMs);
    if (hour == lastAgedHour)
        return {};
    Transaction ageing(*this);
    Status status = ageing.Begun();
    if (!status)
        return status;
    struct Step {
        const char* sql;
        qint64 before;
    };
    const Step steps[] = {
        {"DELETE FROM visits WHERE job IN (SELECT id FROM jobs) AND started < ?1", nowMs - limits.keepVisitsMs},
        {"DELETE FROM hours WHERE job IN (SELECT id FROM jobs) AND hour < ?1", HourOf(nowMs - limits.keepSummariesMs)},
        {"DELETE FROM days WHERE job IN (SELECT id FROM jobs) AND day < ?1", DayOf(HourOf(nowMs - limits.keepSummariesMs))},
        // One never ended (its job went while Tolvar was not running, or in an
        // older file) ages by its last failure: it would count in every period.
        {"DELETE FROM outages WHERE IFNULL(ended, last_failed) < ?1", nowMs - limits.keepSummariesMs},
        {"DELETE FROM jobs WHERE ?1 = ?1 AND NOT EXISTS(SELECT 1 FROM visits WHERE job = jobs.id)"
         " AND NOT EXISTS(SELECT 1 FROM hours WHERE job = jobs.id) AND NOT EXISTS(SELECT 1 FROM days WHERE job = jobs.id)"
         " AND NOT EXISTS(SELECT 1 FROM outages WHERE job = jobs.id)",
         0},
    };
    for (const Step& step : steps) {
        Statement remove(*this, step.sql);
        if (const int code = remove.Bind(1, step.before).Step(); code != SQLITE_DONE) {
            status = Fail(code);
            break;
        }
    }
    if (status)
        status = ageing.Commit();
    jobIds.clear();
    if (status)
        lastAgedHour = hour;
    return status;
}

StatsDatabase::Status StatsDatabase::KeepUnderCap(double share)
{
    // The oldest single visits give way first, a sixteenth of their span at a
    // time; the hours' summaries only when no single visit is left, the days'
    // (a 24th of their size) after them, and the outages that have ended only
    // when nothing else is: a job that fails again and again still never stops
    // the recording. A span's end is never taken past the ageing time, so that
    // visits stamped far ahead cannot make the sixteenth a year.
    struct Table {
        const char* span;
        const char* remove;
        qint64 least;
        qint64 now;
    };
    const Table tables[] = {
        {"SELECT MIN((SELECT MIN(started) FROM visits WHERE job = jobs.id)), "
         "MAX((SELECT MAX(started) FROM visits WHERE job = jobs.id)) FROM jobs",
         "DELETE FROM visits WHERE job IN (SELECT id FROM jobs) AND started < ?1", kHourMs, ageTimeMs},
        {"SELECT MIN((SELECT MIN(hour) FROM hours WHERE job = jobs.id)), "
         "MAX((SELECT MAX(hour) FROM hours WHERE job = jobs.id)) FROM jobs",
         "DELETE FROM hours WHERE job IN (SELECT id FROM jobs) AND hour < ?1", 1, HourOf(ageTimeMs)},
        {"SELECT MIN((SELECT MIN(day) FROM days WHERE job = jobs.id)), "
         "MAX((SELECT MAX(day) FROM days WHERE job = jobs.id)) FROM jobs",
         "DELETE FROM days WHERE job IN (SELECT id FROM jobs) AND day < ?1", 1, DayOf(HourOf(ageTimeMs))},
        {"SELECT MIN(started), MAX(started) FROM outages WHERE ended IS NOT NULL",
         "DELETE FROM outages WHERE ended IS NOT NULL AND started < ?1", kHourMs, ageTimeMs},
    };
    // The journal, folded in first, counts as well.
    const qint64 target = static_cast<qint64>(static_cast<double>(limits.capBytes - WalLimitBytes()) * share);
    for (const Table& table : tables) {
        while (UsedBytes() > target) {
            qint64 cutoff = 0;
            {
                Statement span(*this, table.span);
                if (const int code = span.Step(); code != SQLITE_ROW)
                    return Fail(code);
                if (span.IsNull(0))
                    break;
                const qint64 end = std::max(span.Int(0), std::min(span.Int(1), table.now));
                cutoff = span.Int(0) + std::max(table.least, (end - span.Int(0)) / 16);
            }
            Statement remove(*this, table.remove);
            if (const int code = remove.Bind(1, cutoff).Step(); code != SQLITE_DONE)
                return Fail(code);
        }
    }
    return {};
}

bool StatsDatabase::Mend()
{
    if (!db && !Open())
        return false;
    // A damaged index is rebuilt from its table; a damaged table is beyond that.
    if (!Exec("REINDEX"))
        return false;
    Statement check(*this, "PRAGMA quick_check(1)");
    return check.Step() == SQLITE_ROW && check.Text(0) == QLatin1String("ok");
}

QString StatsDatabase::MoveAside(const QDateTime& nowUtc)
{
    Close();
    const QFileInfo info(path);
    const QString prefix = info.fileName() + QStringLiteral(".corrupt-");
    const QString aside = path + QStringLiteral(".corrupt-") + nowUtc.toString(QStringLiteral("yyyyMMdd-HHmmss"));
    const QStringList before = info.dir().entryList({prefix + QLatin1Char('*')}, QDir::Files);
    if (!QFile::rename(path, aside))
        return {};
    // The journal files belong to the damaged database: they go with it, so the
    // new one does not take them for its own.
    for (const QString& suffix : {QStringLiteral("-wal"), QStringLiteral("-shm")}) {
        if (QFile::exists(path + suffix))
            QFile::rename(path + suffix, aside + suffix);
    }
    // One damaged copy is kept, the latest: older ones would only fill the disk.
    for (const QString& older : before) {
        if (info.dir().filePath(older) != aside && !older.startsWith(QFileInfo(aside).fileName()))
            QFile::remove(info.dir().filePath(older));
    }
    return aside;
}

QStringList StatsDatabase::Urls() const
{
    QStringList urls;
    Statement select(*this, "SELECT url FROM jobs ORDER BY url");
    int code;
    while ((code = select.Step()) == SQLITE_ROW)
        urls.append(select.Text(0));
    NoteRead(code, SQLITE_DONE);
    return urls;
}

std::optional<qint64> StatsDatabase::OldestVisitMs(const QString& url) const
{
    Statement select(*this, "SELECT MIN(started) FROM visits WHERE job = (SELECT id FROM jobs WHERE url = ?1)");
    const int code = select.Bind(1, StoredUrl(url)).Step();
    NoteRead(code, SQLITE_ROW);
    if (code != SQLITE_ROW || select.IsNull(0))
        return std::nullopt;
    return select.Int(0);
}

std::vector<VisitRecord> StatsDatabase::Visits(const QString& url, qint64 fromMs, qint64 toMs) const
{
    std::vector<VisitRecord> visits;
    Statement select(*this, "SELECT started, ms, failed, kind, code FROM visits "
                            "WHERE job = (SELECT id FROM jobs WHERE url = ?1) AND started >= ?2 AND started < ?3 ORDER BY started");
    select.Bind(1, StoredUrl(url)).Bind(2, fromMs).Bind(3, toMs);
    int code;
    while ((code = select.Step()) == SQLITE_ROW) {
        VisitRecord& visit = visits.emplace_back();
        visit.url = url;
        visit.startMs = select.Int(0);
        visit.elapsedMs = select.Int(1);
        visit.failed = select.Int(2) != 0;
        visit.kind = static_cast<VisitOutcome::Kind>(select.Int(3));
        visit.code = static_cast<qint32>(select.Int(4));
    }
    NoteRead(code, SQLITE_DONE);
    return visits;
}

void StatsDatabase::ForEachHour(const QString& url, qint64 fromHour, qint64 toHour,
                                const std::function<void(const HourRecord&)>& use) const
{
    Statement select(*this, "SELECT hour, visits, failures, sum_ms, min_ms, max_ms, spread FROM hours "
                            "WHERE job = (SELECT id FROM jobs WHERE url = ?1) AND hour >= ?2 AND hour < ?3 ORDER BY hour");
    select.Bind(1, StoredUrl(url)).Bind(2, fromHour).Bind(3, toHour);
    int code;
    while ((code = select.Step()) == SQLITE_ROW) {
        use({select.Int(0), select.Int(1), select.Int(2), select.Int(3), select.Int(4), select.Int(5),
             ResponseSpread::FromBytes(select.Blob(6))});
    }
    NoteRead(code, SQLITE_DONE);
}

// The sum of a job's (?1) summaries in a table whose key lies in [?2, ?3).
#define SUMMARIES_SUMMED(table, key)                                                                   \
    "SELECT SUM(visits), SUM(failures), SUM(sum_ms), MIN(CASE WHEN visits > failures THEN min_ms END), "      \
    "MAX(max_ms), spread_sum(spread) FROM " table                                                          \
    " WHERE job = (SELECT id FROM jobs WHERE url = ?1) AND " key " >= ?2 AND " key " < ?3"

std::optional<HourRecord> StatsDatabase::SumOfHours(const QString& url, qint64 fromHour, qint64 toHour) const
{
    struct Part {
        const char* sql;
        qint64 from;
        qint64 to;
    };
    const char* const hours = SUMMARIES_SUMMED("hours", "hour");
    const char* const days = SUMMARIES_SUMMED("days", "day");
    // The whole days of the range from the days' summaries, the hours before
    // and after them from the hours'.
    const qint64 firstDay = DayOf(fromHour + kHoursPerDay - 1);
    const qint64 endDay = DayOf(toHour);
    std::vector<Part> parts = {{hours, fromHour, toHour}};
    if (format >= kFormatWithDays && firstDay < endDay)
        parts = {{hours, fromHour, firstDay * kHoursPerDay}, {days, firstDay, endDay}, {hours, endDay * kHoursPerDay, toHour}};
    HourRecord sum;
    sum.hour = fromHour;
    const QString key = StoredUrl(url);
    for (const Part& part : parts) {
        Statement select(*this, part.sql);
        const int code = select.Bind(1, key).Bind(2, part.from).Bind(3, part.to).Step();
        NoteRead(code, SQLITE_ROW);
        if (code != SQLITE_ROW)
            return std::nullopt;
        if (!select.IsNull(0)) {
            sum.Merge({fromHour, select.Int(0), select.Int(1), select.Int(2), select.Int(3), select.Int(4),
                       ResponseSpread::FromBytes(select.Blob(5))});
        }
    }
    if (sum.visits == 0)
        return std::nullopt;
    return sum;
}

// The outages of a job (?1) that overlap [?2, ?3).
#define OUTAGES_OVERLAPPING \
    "FROM outages WHERE job = (SELECT id FROM jobs WHERE url = ?1) AND started < ?3 AND (ended IS NULL OR ended > ?2)"

std::vector<OutageRecord> StatsDatabase::Outages(const QString& url, qint64 fromMs, qint64 toMs) const
{
    std::vector<OutageRecord> outages;
    // An older file's outages ended at an answer; their last failure is not known.
    Statement select(*this, format >= kFormatWithKeys
                                ? "SELECT started, ended, failures, kind, code, text, last_failed, ended_by "
                                  OUTAGES_OVERLAPPING " ORDER BY started"
                                : "SELECT started, ended, failures, kind, code, text, started, 0 "
                                  OUTAGES_OVERLAPPING " ORDER BY started");
    select.Bind(1, StoredUrl(url)).Bind(2, fromMs).Bind(3, toMs);
    int code;
    while ((code = select.Step()) == SQLITE_ROW) {
        OutageRecord& outage = outages.emplace_back();
        outage.startMs = select.Int(0);
        if (!select.IsNull(1))
            outage.endMs = select.Int(1);
        outage.failures = select.Int(2);
        outage.first.kind = static_cast<VisitOutcome::Kind>(select.Int(3));
        outage.first.code = static_cast<qint32>(select.Int(4));
        outage.first.text = select.Text(5);
        outage.lastFailureMs = select.Int(6);
        outage.ended = static_cast<OutageRecord::Ended>(select.Int(7));
    }
    NoteRead(code, SQLITE_DONE);
    return outages;
}

qint64 StatsDatabase::OutageCount(const QString& url, qint64 fromMs, qint64 toMs) const
{
    Statement count(*this, "SELECT COUNT(*) " OUTAGES_OVERLAPPING);
    const int code = count.Bind(1, StoredUrl(url)).Bind(2, fromMs).Bind(3, toMs).Step();
    NoteRead(code, SQLITE_ROW);
    return code == SQLITE_ROW ? count.Int(0) : 0;
}
