#include "history/StatsDatabase.h"
#include "history/StatsQueries.h"
#include "history/StatsWriter.h"

#include "StatsTestData.h"
#include "support/QtPrint.h"
#include "support/SmallDisk.h"
#include "support/TempHome.h"

#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <functional>

using namespace statstest;

namespace {

const QString kUrl = QStringLiteral("http://user:secret@a.test/");
const QString kOther = QStringLiteral("http://b.test/");

std::vector<HourRecord> AllHours(const StatsDatabase& database, const QString& url)
{
    std::vector<HourRecord> hours;
    database.ForEachHour(url, 0, INT64_MAX, [&hours](const HourRecord& hour) { hours.push_back(hour); });
    return hours;
}

class StatsDatabaseTest : public ::testing::Test {
protected:
    QString Path() const { return home.ProgramFolder() + "/tolvar.db"; }

    // Opens the database for writing; the test fails when it cannot.
    std::unique_ptr<StatsDatabase> Writable(StatsLimits limits = {}) const
    {
        auto database = std::make_unique<StatsDatabase>(Path(), StatsDatabase::Mode::ReadWrite, limits);
        const StatsDatabase::Status status = database->Open();
        EXPECT_TRUE(status) << status.reason.toStdString();
        return database;
    }

    // A new, empty database in place of the one there was.
    std::unique_ptr<StatsDatabase> Fresh(StatsLimits limits = {}) const
    {
        for (const char* suffix : {"", "-wal", "-shm"})
            QFile::remove(Path() + suffix);
        return Writable(limits);
    }

    // The result of a statement run straight on the file, as another program would.
    static QString Query(const QString& path, const char* sql)
    {
        sqlite3* db = nullptr;
        sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt* stmt = nullptr;
        QString result;
        if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW)
            result = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
        else
            result = QString::fromUtf8(sqlite3_errmsg(db));
        sqlite3_finalize(stmt);
        sqlite3_close(db);
        return result;
    }

    // Records the visits that visitsAt gives for each minute from first to end,
    // in batches of an hour (i counts the minutes of the hour); every batch must
    // go in, and the file stay under the cap.
    void RecordEveryMinute(StatsDatabase& database, const StatsLimits& limits, qint64 first, qint64 end,
                           const std::function<std::vector<VisitRecord>(int i, qint64 at)>& visitsAt) const
    {
        for (qint64 hour = first; hour < end; hour += kHour) {
            std::vector<VisitRecord> batch;
            for (int i = 0; i < 60; ++i) {
                for (VisitRecord& visit : visitsAt(i, hour + i * kMinute))
                    batch.push_back(std::move(visit));
            }
            const StatsDatabase::Status status = database.Record(batch);
            ASSERT_TRUE(status) << "the hour from " << hour << ": " << status.reason.toStdString();
            ASSERT_LE(QFileInfo(Path()).size(), limits.capBytes);
        }
    }

    TempHome home;
};

TEST_F(StatsDatabaseTest, VisitsTheirHoursAndOutagesAreRecordedAndReadBack)
{
    const qint64 hour = (kNowMs / kHour) * kHour;
    {
        auto database = Writable();
        ASSERT_TRUE(database->Record({Answered(kUrl, hour + 1 * kMinute, 100), Failed(kOther, hour + 2 * kMinute),
                                      Failed(kUrl, hour + 3 * kMinute, 7), Failed(kUrl, hour + 4 * kMinute, 9)}));
        ASSERT_TRUE(database->Record({Answered(kUrl, hour + kHour + 5 * kMinute, 300)}));
    }
    // Read back through a read-only connection, as the window and the report read.
    StatsDatabase reader(Path(), StatsDatabase::Mode::ReadOnly);
    ASSERT_TRUE(reader.Open());
    EXPECT_EQ(reader.Urls(), (QStringList{kOther, "http://user:***@a.test/ (" + StatsDatabase::JobKey(kUrl).right(9)}))
        << "known without the password";
    EXPECT_EQ(reader.Visits(StatsDatabase::JobKey(kUrl), 0, INT64_MAX).size(), 4u) << "read by the key as well";
    EXPECT_FALSE((home.ReadFile(Path()) + home.ReadFile(Path() + "-wal")).contains("secret"));

    const std::vector<VisitRecord> visits = reader.Visits(kUrl, 0, INT64_MAX);
    ASSERT_EQ(visits.size(), 4u);
    EXPECT_EQ(visits[1].startMs, hour + 3 * kMinute);
    EXPECT_TRUE(visits[1].failed);
    EXPECT_EQ(visits[1].code, 3);
    EXPECT_EQ(visits[1].kind, VisitOutcome::Kind::Failure);
    EXPECT_EQ(visits[3].elapsedMs, 300);

    const std::vector<HourRecord> hours = AllHours(reader, kUrl);
    ASSERT_EQ(hours.size(), 2u) << "two batches of the same hour add up to one summary";
    EXPECT_EQ(hours[0].hour, hour / kHour);
    EXPECT_EQ(hours[0].visits, 3);
    EXPECT_EQ(hours[0].failures, 2);
    EXPECT_EQ(hours[0].Answered(), 1);
    EXPECT_EQ(hours[0].sumMs, 100) << "the failures' times are no response times";
    EXPECT_EQ(hours[0].minMs, 100);
    EXPECT_EQ(hours[0].maxMs, 100);
    EXPECT_EQ(hours[0].spread.Count(), 1u);

    const std::vector<OutageRecord> outages = reader.Outages(kUrl, 0, INT64_MAX);
    ASSERT_EQ(outages.size(), 1u);
    EXPECT_EQ(outages[0].startMs, hour + 3 * kMinute);
    EXPECT_EQ(outages[0].endMs, hour + kHour + 5 * kMinute) << "ends with the next answered visit";
    EXPECT_EQ(outages[0].failures, 2);
    EXPECT_EQ(outages[0].first.text, "Connection refused");
    const std::vector<OutageRecord> other = reader.Outages(kOther, 0, INT64_MAX);
    ASSERT_EQ(other.size(), 1u);
    EXPECT_EQ(other[0].endMs, std::nullopt) << "failing now";

#ifndef Q_OS_WIN
    EXPECT_EQ(QFileInfo(Path()).permissions() & 0x0077, 0) << "readable by its user alone";
    EXPECT_EQ(QFileInfo(Path() + "-wal").permissions() & 0x0077, 0);
#endif
    EXPECT_EQ(Query(Path(), "PRAGMA journal_mode"), "wal");
}

TEST_F(StatsDatabaseTest, SingleVisitsAgeOutFirstAndSummariesAfterFourHundredDays)
{
    auto database = Writable();
    const qint64 start = kNowMs - 420 * kDay;
    // The other job's outage is never ended: it went while Tolvar was not running.
    ASSERT_TRUE(database->Record({Answered(kUrl, start), Failed(kOther, start)}));
    ASSERT_TRUE(database->Record({Answered(kUrl, start + 390 * kDay), Failed(kUrl, start + 391 * kDay)}));
    EXPECT_EQ(database->Visits(kUrl, 0, INT64_MAX).front().startMs, start) << "a batch long after the last ages nothing yet";
    // Within one connection ageing goes no further than the time really passed:
    // the days pass here between runs of Tolvar.
    database = Writable();
    ASSERT_TRUE(database->Record({Answered(kUrl, start + 391 * kDay + kMinute)}));
    EXPECT_EQ(database->Visits(kUrl, 0, INT64_MAX).front().startMs, start + 390 * kDay)
        << "the next does: a visit older than 30 days is gone";
    EXPECT_EQ(AllHours(*database, kUrl).size(), 3u) << "its hour's summary stays";

    ASSERT_TRUE(database->Record({Answered(kUrl, kNowMs)}));
    database = Writable();
    ASSERT_TRUE(database->Record({Answered(kUrl, kNowMs + kMinute)}));
    const std::vector<HourRecord> hours = AllHours(*database, kUrl);
    ASSERT_EQ(hours.size(), 3u) << "a summary older than 400 days is gone";
    EXPECT_EQ(hours[0].hour, (start + 390 * kDay) / kHour);
    EXPECT_EQ(Query(Path(), "SELECT COUNT(*) || ' from ' || MIN(day) FROM days"),
              QStringLiteral("3 from %1").arg((start + 390 * kDay) / kDay)) << "the days' summaries go with their hours";
    EXPECT_EQ(database->Outages(kUrl, 0, INT64_MAX).size(), 1u);
    EXPECT_TRUE(database->Outages(kOther, 0, INT64_MAX).empty()) << "an outage never ended ages by its last failure";
    EXPECT_EQ(database->Urls(), QStringList{StatsDatabase::JobKey(kUrl)}) << "a job with nothing left is forgotten";
}

TEST_F(StatsDatabaseTest, TheOldestSingleVisitsGiveWayToTheCapAndTheFileNeverPassesIt)
{
    StatsLimits limits;
    limits.capBytes = 512 * 1024;
    auto database = Writable(limits);
    const qint64 first = kNowMs / kHour * kHour - 10 * kDay;
    const qint64 end = first + 10 * kDay;
    ASSERT_NO_FATAL_FAILURE(RecordEveryMinute(*database, limits, first, end, [](int i, qint64 at) {
        return std::vector<VisitRecord>{Answered(kUrl, at, 50 + i), Answered(kOther, at, 70 + i)};
    }));
    EXPECT_LE(database->UsedBytes(), limits.capBytes);
    const std::vector<VisitRecord> kept = database->Visits(kUrl, 0, INT64_MAX);
    ASSERT_FALSE(kept.empty());
    EXPECT_GT(kept.front().startMs, first) << "the oldest went first";
    EXPECT_EQ(kept.back().startMs, end - kMinute) << "the newest stay";
    EXPECT_EQ(AllHours(*database, kUrl).size(), 240u) << "every hour's summary stays";
    EXPECT_EQ(Query(Path(), "PRAGMA integrity_check"), "ok");
}

TEST_F(StatsDatabaseTest, AJobThatFailsAgainAndAgainKeepsRecordingUnderTheCap)
{
    StatsLimits limits;
    limits.capBytes = 256 * 1024;
    auto database = Writable(limits);
    // Every other visit fails for twelve days: outages enough to fill the cap on their own.
    const qint64 first = kNowMs / kHour * kHour - 12 * kDay;
    const qint64 end = first + 12 * kDay;
    ASSERT_NO_FATAL_FAILURE(RecordEveryMinute(*database, limits, first, end, [](int i, qint64 at) {
        return std::vector<VisitRecord>{i % 2 ? Answered(kUrl, at) : Failed(kUrl, at)};
    }));
    const std::vector<OutageRecord> kept = database->Outages(kUrl, 0, INT64_MAX);
    ASSERT_FALSE(kept.empty());
    EXPECT_GT(kept.front().startMs, first) << "the oldest went";
    EXPECT_EQ(kept.back().startMs, end - 2 * kMinute) << "the newest stay";
    EXPECT_EQ(Query(Path(), "PRAGMA integrity_check"), "ok");
}

TEST_F(StatsDatabaseTest, AFileOfTheFirstFormatIsReadAsItIsAndGetsItsDaysWhenOpenedForWriting)
{
    {
        auto database = Writable();
        FillYear(*database, kUrl);
    }
    const auto yearFigures = [this] {
        StatsDatabase reader(Path(), StatsDatabase::Mode::ReadOnly);
        EXPECT_TRUE(reader.Open());
        const Figures f = FiguresFor(reader, kUrl, StatsPeriod::Year, kNowMs);
        return std::vector<qint64>{f.visits, f.failures, f.averageMs.value_or(-1), f.p95Ms.value_or(-1), f.outages};
    };
    const std::vector<qint64> expected = yearFigures();
    ASSERT_EQ(expected[0], 365 * 144 + 1);
    {
        sqlite3* db = nullptr;
        sqlite3_open(Path().toUtf8().constData(), &db);
        const QByteArray firstFormat = "DROP TABLE days; ALTER TABLE outages DROP COLUMN last_failed;"
                                       "ALTER TABLE outages DROP COLUMN ended_by; UPDATE jobs SET url = '"
            + kUrl.toUtf8() + "'; PRAGMA user_version = 1";
        ASSERT_EQ(sqlite3_exec(db, firstFormat.constData(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }
    EXPECT_EQ(yearFigures(), expected) << "read from its hours";
    EXPECT_EQ(Query(Path(), "PRAGMA user_version"), "1") << "a reader changes nothing";

    Writable().reset();
    EXPECT_EQ(Query(Path(), "PRAGMA user_version"), QString::number(StatsDatabase::kFormat));
    EXPECT_EQ(Query(Path(), "SELECT COUNT(*) FROM days"), "366");
    EXPECT_EQ(yearFigures(), expected) << "read from its days";
}

TEST_F(StatsDatabaseTest, ASecondFormatFileIsUpgradedOnceItsPasswordsGoneAndItsFailuresOutOfItsTimes)
{
    // The second format as it was written: the URL as typed, and every visit's
    // time in its hour's and day's summary, failures included (a visit without
    // a reply as 0 ms).
    const qint64 held = kNowMs / kHour;  // its visits are still held
    const qint64 failing = held - 100;   // failures alone, visits gone
    const qint64 mixed = held - 200;     // both, visits gone
    {
        sqlite3* db = nullptr;
        sqlite3_open(Path().toUtf8().constData(), &db);
        const QByteArray sql = R"(
CREATE TABLE jobs(id INTEGER PRIMARY KEY, url TEXT NOT NULL UNIQUE);
CREATE TABLE visits(job INTEGER NOT NULL, started INTEGER NOT NULL, ms INTEGER NOT NULL,
    failed INTEGER NOT NULL, kind INTEGER NOT NULL, code INTEGER NOT NULL, PRIMARY KEY(job, started)) WITHOUT ROWID;
CREATE TABLE hours(job INTEGER NOT NULL, hour INTEGER NOT NULL, visits INTEGER NOT NULL, failures INTEGER NOT NULL,
    sum_ms INTEGER NOT NULL, min_ms INTEGER NOT NULL, max_ms INTEGER NOT NULL, spread BLOB NOT NULL,
    PRIMARY KEY(job, hour)) WITHOUT ROWID;
CREATE TABLE outages(job INTEGER NOT NULL, started INTEGER NOT NULL, ended INTEGER, failures INTEGER NOT NULL,
    kind INTEGER NOT NULL, code INTEGER NOT NULL, text TEXT NOT NULL, PRIMARY KEY(job, started)) WITHOUT ROWID;
CREATE INDEX open_outages ON outages(job) WHERE ended IS NULL;
CREATE TABLE days(job INTEGER NOT NULL, day INTEGER NOT NULL, visits INTEGER NOT NULL, failures INTEGER NOT NULL,
    sum_ms INTEGER NOT NULL, min_ms INTEGER NOT NULL, max_ms INTEGER NOT NULL, spread BLOB NOT NULL,
    PRIMARY KEY(job, day)) WITHOUT ROWID;
INSERT INTO jobs VALUES(1, ')" + kUrl.toUtf8() + R"(');
INSERT INTO visits VALUES(1, )" + QByteArray::number(held * kHour + 1000) + R"(, 100, 0, 0, 200),
                         (1, )" + QByteArray::number(held * kHour + 2000) + R"(, 0, 1, 2, 0);
INSERT INTO hours VALUES(1, )" + QByteArray::number(held) + R"(, 2, 1, 100, 0, 100, X''),
                        (1, )" + QByteArray::number(failing) + R"(, 3, 3, 1, 0, 1, X''),
                        (1, )" + QByteArray::number(mixed) + R"(, 2, 1, 150, 0, 150, X'');
INSERT INTO days SELECT job, hour / 24, visits, failures, sum_ms, min_ms, max_ms, spread FROM hours;
INSERT INTO outages VALUES(1, )" + QByteArray::number(held * kHour + 2000) + R"(, NULL, 1, 2, 0, '');
PRAGMA user_version = 2;
)";
        ASSERT_EQ(sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        sqlite3_close(db);
    }
    Writable().reset();
    EXPECT_EQ(Query(Path(), "PRAGMA user_version"), QString::number(StatsDatabase::kFormat));
    EXPECT_FALSE((home.ReadFile(Path()) + home.ReadFile(Path() + "-wal")).contains("secret"));

    StatsDatabase reader(Path(), StatsDatabase::Mode::ReadOnly);
    ASSERT_TRUE(reader.Open());
    EXPECT_EQ(reader.Urls(), QStringList{StatsDatabase::JobKey(kUrl)});
    const std::vector<HourRecord> hours = AllHours(reader, kUrl);
    ASSERT_EQ(hours.size(), 3u);
    const struct {
        const char* name;
        qint64 sumMs, minMs, maxMs;
    } expected[] = {
        {"answered and failed, failures' time told apart", 150, 0, 150},
        {"failures alone, no time", 0, 0, 0},
        {"answered and failed, its visits held: summed again", 100, 100, 100},
    };
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(hours[i].sumMs, expected[i].sumMs);
        EXPECT_EQ(hours[i].minMs, expected[i].minMs);
        EXPECT_EQ(hours[i].maxMs, expected[i].maxMs);
    }
    EXPECT_EQ(hours[2].spread.Count(), 1u);
    const std::optional<HourRecord> day = reader.SumOfHours(kUrl, held / 24 * 24, held / 24 * 24 + 24);
    ASSERT_TRUE(day);
    EXPECT_EQ(day->minMs, 100) << "the day summed again from its hours";
    const std::vector<OutageRecord> outages = reader.Outages(kUrl, 0, INT64_MAX);
    ASSERT_EQ(outages.size(), 1u);
    EXPECT_EQ(outages[0].lastFailureMs, held * kHour + 2000);
}

TEST_F(StatsDatabaseTest, AnOutageEndsAtAnAnswerOrAtItsLastFailureWhenTheJobLeftOrWentUnwatched)
{
    using Ended = OutageRecord::Ended;
    const qint64 t = kNowMs - kDay;
    const auto gap = [](VisitRecord visit) {
        visit.outageGapMs = 3 * kMinute;
        return visit;
    };
    VisitRecord left;
    left.url = kUrl;
    left.jobLeft = true;
    struct Outage {
        qint64 startMs;
        std::optional<qint64> endMs;
        Ended ended;
        qint64 failures;
        bool operator==(const Outage&) const = default;
    };
    const struct {
        const char* name;
        std::vector<VisitRecord> visits;
        std::vector<Outage> outages;
    } cases[] = {
        {"ended by the next answer", {Failed(kUrl, t), Failed(kUrl, t + kMinute), Answered(kUrl, t + 2 * kMinute)},
         {{t, t + 2 * kMinute, Ended::Answered, 2}}},
        {"a job that left ends at its last failure, and its URL starts afresh",
         {Failed(kUrl, t), Failed(kUrl, t + kMinute), left, Failed(kUrl, t + 30 * kMinute), Answered(kUrl, t + 31 * kMinute)},
         {{t, t + kMinute, Ended::JobChanged, 2}, {t + 30 * kMinute, t + 31 * kMinute, Ended::Answered, 1}}},
        {"a job that left while answering has nothing to end", {Answered(kUrl, t), left, Failed(kUrl, t + kMinute)},
         {{t + kMinute, std::nullopt, Ended::Answered, 1}}},
        {"a silence longer than the job's gap ends it at its last failure",
         {gap(Failed(kUrl, t)), gap(Failed(kUrl, t + 10 * kMinute)), gap(Answered(kUrl, t + 11 * kMinute))},
         {{t, t, Ended::NotWatched, 1}, {t + 10 * kMinute, t + 11 * kMinute, Ended::Answered, 1}}},
        {"an answer after a silence as well", {gap(Failed(kUrl, t)), gap(Answered(kUrl, t + 10 * kMinute))},
         {{t, t, Ended::NotWatched, 1}}},
        {"within the gap the outage goes on",
         {gap(Failed(kUrl, t)), gap(Failed(kUrl, t + 3 * kMinute)), gap(Answered(kUrl, t + 6 * kMinute))},
         {{t, t + 6 * kMinute, Ended::Answered, 2}}},
        {"a clock set back never ends it before its last failure",
         {Failed(kUrl, t), Failed(kUrl, t + kMinute), Answered(kUrl, t - 5 * kMinute)},
         {{t, t + kMinute, Ended::Answered, 2}}},
        {"a visit recorded twice counts once", {Failed(kUrl, t), Failed(kUrl, t), Answered(kUrl, t + kMinute)},
         {{t, t + kMinute, Ended::Answered, 1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // One batch and a batch per visit give the same.
        for (const bool oneBatch : {true, false}) {
            const auto database = Fresh();
            if (oneBatch) {
                ASSERT_TRUE(database->Record(c.visits));
            } else {
                for (const VisitRecord& visit : c.visits)
                    ASSERT_TRUE(database->Record({visit}));
            }
            std::vector<Outage> outages;
            for (const OutageRecord& o : database->Outages(kUrl, 0, INT64_MAX)) {
                outages.push_back({o.startMs, o.endMs, o.ended, o.failures});
                EXPECT_GE(o.endMs.value_or(o.startMs), o.startMs) << "never less than nothing";
            }
            EXPECT_EQ(outages, c.outages) << (oneBatch ? "in one batch" : "a batch each");
        }
    }
}

TEST_F(StatsDatabaseTest, BatchesFromAYearAheadDeleteNothingThatNormalBatchesKeep)
{
    // Ahead of the computer's clock, and ahead of what is stored but not of the
    // computer's clock (a fake clock a year behind the real one). The normal
    // batches come a day after the last visits, as after a day switched off:
    // what ageing may catch up with at once. A second batch a second after the
    // first must not take the first one's time as the newest stored.
    const qint64 computer = QDateTime::currentMSecsSinceEpoch();
    for (const qint64 now : {computer - kDay - 30 * kMinute, computer - 400 * kDay}) {
        SCOPED_TRACE(now > computer - 2 * kDay ? "past the computer's clock" : "past the newest stored");
        // What is left, besides the batch, of 390 days of visits every six hours
        // up to now once a batch stamped `at` and one a second later went in.
        const auto keptAfter = [this, now](qint64 at) {
            const auto database = Fresh();
            std::vector<VisitRecord> history;
            for (qint64 visit = now - 390 * kDay; visit <= now; visit += 6 * kHour)
                history.push_back(Answered(kUrl, visit));
            EXPECT_TRUE(database->Record(history));
            EXPECT_TRUE(database->Record({Answered(kOther, at)}));
            EXPECT_TRUE(database->Record({Answered(kOther, at + 1000)}));
            std::vector<qint64> kept;
            for (const VisitRecord& visit : database->Visits(kUrl, 0, INT64_MAX))
                kept.push_back(visit.startMs);
            for (const HourRecord& hour : AllHours(*database, kUrl))
                kept.push_back(hour.hour);
            return kept;
        };
        const std::vector<qint64> normal = keptAfter(now + kDay);
        ASSERT_GT(normal.size(), 28u * 4 + 380u * 4) << "30 days of visits and 400 of summaries";
        EXPECT_EQ(keptAfter(now + 365 * kDay), normal);
    }
}

TEST_F(StatsDatabaseTest, ABatchThatMeetsTheCapMakesTheOldestGiveWayAndGoesIn)
{
    StatsLimits limits;
    limits.capBytes = 256 * 1024;
    auto database = Writable(limits);
    // A batch of an hour at a time until the file is near its trimmed size,
    // then one of two days at once: more than the room left under the hard limit.
    const qint64 first = kNowMs - 20 * kDay;
    qint64 at = first;
    while (database->UsedBytes() < (limits.capBytes - limits.capBytes / 8) * 8 / 10) {
        std::vector<VisitRecord> hour;
        for (int i = 0; i < 60; ++i, at += kMinute)
            hour.push_back(Answered(kUrl, at, 50 + i));
        ASSERT_TRUE(database->Record(hour));
    }
    std::vector<VisitRecord> big;
    for (int i = 0; i < 2 * 24 * 60; ++i, at += kMinute)
        big.push_back(Answered(kUrl, at, 50 + i % 60));
    const StatsDatabase::Status status = database->Record(big);
    ASSERT_TRUE(status) << static_cast<int>(status.problem) << " " << status.reason.toStdString();
    const std::vector<VisitRecord> kept = database->Visits(kUrl, 0, INT64_MAX);
    EXPECT_EQ(kept.back().startMs, at - kMinute) << "the batch went in";
    EXPECT_GT(kept.front().startMs, first) << "the oldest gave way";
    EXPECT_LE(QFileInfo(Path()).size() + QFileInfo(Path() + "-wal").size(), limits.capBytes)
        << "the journal counts toward the cap";
    EXPECT_EQ(Query(Path(), "PRAGMA integrity_check"), "ok");
}

TEST_F(StatsDatabaseTest, AReadSnapshotSeesOneStateAndKeepsTheFirstFailure)
{
    auto writer = Writable();
    ASSERT_TRUE(writer->Record({Answered(kUrl, kNowMs - 32 * kDay), Answered(kUrl, kNowMs - 2 * kDay)}));
    StatsDatabase reader(Path(), StatsDatabase::Mode::ReadOnly, {}, StatsDatabase::kGuiLockWaitMs);
    ASSERT_TRUE(reader.Open());
    {
        const StatsDatabase::ReadSnapshot snapshot(reader);
        EXPECT_EQ(reader.Visits(kUrl, 0, INT64_MAX).size(), 2u);
        // Ageing between two reads of one snapshot drops nothing from the second.
        ASSERT_TRUE(writer->Record({Answered(kUrl, kNowMs)}));
        ASSERT_EQ(Query(Path(), "SELECT COUNT(*) FROM visits"), "2");
        EXPECT_EQ(reader.Visits(kUrl, 0, INT64_MAX).size(), 2u);
        EXPECT_EQ(reader.Visits(kUrl, 0, INT64_MAX).front().startMs, kNowMs - 32 * kDay);
        EXPECT_TRUE(reader.LastReadStatus());
    }
    EXPECT_EQ(reader.Visits(kUrl, 0, INT64_MAX).front().startMs, kNowMs - 2 * kDay) << "a new snapshot sees what came since";

    // A read that fails is what the snapshot tells, though later reads work.
    {
        sqlite3* db = nullptr;
        sqlite3_open(Path().toUtf8().constData(), &db);
        ASSERT_EQ(sqlite3_exec(db, "DROP TABLE outages", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }
    {
        const StatsDatabase::ReadSnapshot snapshot(reader);
        reader.Outages(kUrl, 0, INT64_MAX);
        reader.Visits(kUrl, 0, INT64_MAX);
        EXPECT_EQ(reader.LastReadStatus().problem, StatsDatabase::Problem::Other) << "the first failure is kept";
    }
    {
        const StatsDatabase::ReadSnapshot snapshot(reader);
        EXPECT_EQ(reader.Visits(kUrl, 0, INT64_MAX).size(), 2u);
        EXPECT_TRUE(reader.LastReadStatus()) << "a new snapshot starts afresh";
    }

    // Another program holds the file for itself: a reader of the window gives up soon.
    writer.reset();
    reader.Close();
    sqlite3* other = nullptr;
    sqlite3_open(Path().toUtf8().constData(), &other);
    ASSERT_EQ(sqlite3_exec(other, "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_EQ(reader.Open().problem, StatsDatabase::Problem::Locked);
    sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    EXPECT_TRUE(reader.Open());
}

// Run as a child by the next test: records visits until it is killed, and
// prints how many batches are in the database.
TEST(StatsChild, RecordsUntilKilled)
{
    const QString path = qEnvironmentVariable("TOLVAR_STATS_CHILD_DB");
    if (path.isEmpty())
        GTEST_SKIP() << "runs as a child of KillNineLosesAtMostTheLastBatch";
    StatsWriter writer(path);
    int batches = 0;
    QObject::connect(&writer, &StatsWriter::Recorded, [&batches] {
        printf("committed %d\n", ++batches);
        fflush(stdout);
    });
    QTimer visits;
    qint64 at = kNowMs;
    QObject::connect(&visits, &QTimer::timeout, [&] {
        for (int i = 0; i < 50; ++i)
            writer.Record(kUrl, QDateTime::fromMSecsSinceEpoch(at += 1000, Qt::UTC), {VisitOutcome::Kind::Reply, 200, "OK", 10}, 30000);
    });
    visits.start(5);
    // Killed long before, unless its parent is gone.
    while (batches < 1000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

TEST_F(StatsDatabaseTest, KillNineLosesAtMostTheLastBatchAndTheDatabaseOpensCleanly)
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("TOLVAR_STATS_CHILD_DB", Path());
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=StatsChild.RecordsUntilKilled"});
    QByteArray seen;
    // Kill it in the middle of its third batch or so.
    while (!seen.contains("committed 3")) {
        ASSERT_TRUE(child.waitForReadyRead(20000)) << seen.toStdString();
        seen += child.readAllStandardOutput();
    }
    child.kill();
    child.waitForFinished();

    auto database = Writable();
    EXPECT_EQ(Query(Path(), "PRAGMA integrity_check"), "ok");
    EXPECT_GE(database->Visits(kUrl, 0, INT64_MAX).size(), 150u) << "every committed batch is there";
    ASSERT_TRUE(database->Record({Answered(kUrl, kNowMs + 365 * kDay)})) << "and it takes new visits";
}

class StatsWriterTest : public StatsDatabaseTest {
protected:
    void Record(StatsWriter& writer, qint64 startMs, bool failed = false) const
    {
        writer.Record(kUrl, QDateTime::fromMSecsSinceEpoch(startMs, Qt::UTC),
                      failed ? VisitOutcome{VisitOutcome::Kind::Failure, 3, "Connection refused", 2}
                             : VisitOutcome{VisitOutcome::Kind::Reply, 200, "OK", 120},
                      30000);
    }
    qint64 VisitsInFile() const
    {
        StatsDatabase reader(Path(), StatsDatabase::Mode::ReadOnly);
        return reader.Open() ? static_cast<qint64>(reader.Visits(kUrl, 0, INT64_MAX).size()) : -1;
    }
};

TEST_F(StatsWriterTest, BatchesComeBackAsRecordedAndTheLastIsWrittenAtTheEnd)
{
    {
        StatsWriter writer(Path());
        QSignalSpy recorded(&writer, &StatsWriter::Recorded);
        Record(writer, kNowMs);
        Record(writer, kNowMs + 1, true);
        ASSERT_TRUE(recorded.wait(5000));
        EXPECT_EQ(recorded.at(0).at(0).toStringList(), QStringList{kUrl}) << "one batch, each job named once";
        EXPECT_EQ(VisitsInFile(), 2);
        Record(writer, kNowMs + 2);
    }
    EXPECT_EQ(VisitsInFile(), 3) << "what was queued is written when the writer goes";
}

TEST_F(StatsWriterTest, ACorruptFileIsMovedAsideOnceToldAndANewOneStarted)
{
    home.WriteFile(Path() + ".corrupt-20250101-000000", "moved aside before");
    home.WriteFile(Path(), QByteArray(8192, 'x'));
    StatsWriter writer(Path());
    QSignalSpy failed(&writer, &StatsWriter::Failed);
    QSignalSpy recorded(&writer, &StatsWriter::Recorded);
    Record(writer, kNowMs);
    ASSERT_TRUE(recorded.wait(5000));
    ASSERT_EQ(failed.size(), 1);
    const QString told = failed.at(0).at(0).toString();
    EXPECT_TRUE(told.contains("damaged") && told.contains("moved aside")) << told.toStdString();
    const QStringList aside = QDir(home.ProgramFolder()).entryList({"tolvar.db.corrupt-*"});
    ASSERT_EQ(aside.size(), 1) << "one copy is kept, the latest";
    EXPECT_EQ(home.ReadFile(home.ProgramFolder() + "/" + aside[0]), QByteArray(8192, 'x')) << "nothing is lost";
    EXPECT_EQ(VisitsInFile(), 1);
}

TEST_F(StatsWriterTest, ADamagedIndexIsRebuiltAndTheFileKept)
{
    // Jobs failing now, whose index of open outages is then put out of order.
    std::vector<VisitRecord> failing;
    for (int i = 0; i < 200; ++i)
        failing.push_back(Failed(QStringLiteral("http://%1.test/").arg(i), kNowMs));
    ASSERT_TRUE(Writable()->Record(failing));
    {
        sqlite3* db = nullptr;
        sqlite3_open(Path().toUtf8().constData(), &db);
        ASSERT_EQ(sqlite3_exec(db,
                               "PRAGMA writable_schema=ON; UPDATE sqlite_schema SET sql = 'CREATE INDEX open_outages "
                               "ON outages(job DESC) WHERE ended IS NULL' WHERE name = 'open_outages';"
                               "PRAGMA writable_schema=OFF",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_exec(db, "PRAGMA schema_version = 100", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    StatsWriter writer(Path());
    QSignalSpy failed(&writer, &StatsWriter::Failed);
    QSignalSpy recorded(&writer, &StatsWriter::Recorded);
    for (int i = 0; i < 200; ++i) {
        writer.Record(QStringLiteral("http://%1.test/").arg(i), QDateTime::fromMSecsSinceEpoch(kNowMs + kMinute, Qt::UTC),
                      {VisitOutcome::Kind::Reply, 200, "OK", 120}, 30000);
    }
    ASSERT_TRUE(recorded.wait(10000));
    ASSERT_EQ(failed.size(), 1);
    EXPECT_TRUE(failed.at(0).at(0).toString().contains("rebuilt")) << failed.at(0).at(0).toString().toStdString();
    EXPECT_TRUE(QDir(home.ProgramFolder()).entryList({"tolvar.db.corrupt-*"}).isEmpty()) << "nothing moved aside";
    EXPECT_EQ(Query(Path(), "PRAGMA integrity_check"), "ok");
    EXPECT_EQ(Query(Path(), "SELECT COUNT(*) FROM outages WHERE ended IS NULL"), "0") << "the batch went in";
}

TEST_F(StatsWriterTest, ANewerFormatIsLeftAloneAndToldOnce)
{
    Writable().reset();
    ASSERT_EQ(Query(Path(), "PRAGMA user_version"), QString::number(StatsDatabase::kFormat));
    {
        sqlite3* db = nullptr;
        sqlite3_open(Path().toUtf8().constData(), &db);
        sqlite3_exec(db, "PRAGMA user_version = 7", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    const QByteArray before = home.ReadFile(Path());
    StatsWriter writer(Path());
    QSignalSpy failed(&writer, &StatsWriter::Failed);
    Record(writer, kNowMs);
    ASSERT_TRUE(failed.wait(5000));
    Record(writer, kNowMs + 1);
    ASSERT_TRUE(writer.WaitUntilWritten(10000));
    QCoreApplication::processEvents(); // what it told meanwhile arrives
    EXPECT_EQ(failed.size(), 1);
    EXPECT_TRUE(failed.at(0).at(0).toString().contains("newer")) << failed.at(0).at(0).toString().toStdString();
    EXPECT_EQ(home.ReadFile(Path()), before);
    EXPECT_TRUE(QDir(home.ProgramFolder()).entryList({"tolvar.db.corrupt-*"}).isEmpty());
}

TEST_F(StatsWriterTest, ALockedDatabaseIsToldOnceAndItsVisitsWaitForIt)
{
    Writable().reset();
    sqlite3* other = nullptr;
    sqlite3_open(Path().toUtf8().constData(), &other);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);

    StatsWriter writer(Path());
    QSignalSpy failed(&writer, &StatsWriter::Failed);
    QSignalSpy recorded(&writer, &StatsWriter::Recorded);
    Record(writer, kNowMs);
    ASSERT_TRUE(failed.wait(10000));
    EXPECT_TRUE(failed.at(0).at(0).toString().contains("locked")) << failed.at(0).at(0).toString().toStdString();
    Record(writer, kNowMs + 1);

    sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    ASSERT_TRUE(recorded.wait(10000));
    EXPECT_EQ(failed.size(), 1) << "told once";
    EXPECT_EQ(VisitsInFile(), 2);
}

TEST_F(StatsWriterTest, OnAFullDiskRecordingIsToldOnceAndResumesByItself)
{
    const SmallDisk disk(home.ProgramFolder(), 1 << 20);
    if (!disk.Mounted())
        GTEST_SKIP() << disk.Problem().toStdString();
    StatsWriter writer(Path());
    QSignalSpy failed(&writer, &StatsWriter::Failed);
    QSignalSpy recorded(&writer, &StatsWriter::Recorded);
    Record(writer, kNowMs);
    ASSERT_TRUE(recorded.wait(5000));
    ASSERT_TRUE(disk.Fill(0));

    // Enough visits to need new pages.
    for (int i = 1; i <= 2000; ++i)
        Record(writer, kNowMs + i * kMinute, i % 7 == 0);
    ASSERT_TRUE(failed.wait(10000));
    EXPECT_TRUE(failed.at(0).at(0).toString().contains("full")) << failed.at(0).at(0).toString().toStdString();

    QFile::remove(home.ProgramFolder() + "/filler");
    ASSERT_TRUE(recorded.wait(10000));
    EXPECT_EQ(failed.size(), 1) << "told once";
    EXPECT_EQ(VisitsInFile(), 2001) << "nothing was lost while the disk was full";
}

} // namespace
