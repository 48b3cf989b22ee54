/*
 * Checks the uptime, visit, outage, time and chart figures read from a statistics database against
 * small invented histories. Each test describes its visits as ages before the fixed kNowMs, has
 * Filled turn them into records and write them to a new database, then queries it for the same
 * kUrl and kNowMs. FiguresFor and StatsFor are run on the same data in several tests, so that the
 * two must agree. The number of days for which single visits are kept decides how much of an
 * answer comes from summaries, and so whether a percentile is compared exactly or within a
 * tolerance.
 */
#include "history/StatsQueries.h"

#include "StatsTestData.h"
#include "support/QtPrint.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

using namespace statstest;

namespace {

const QString kUrl = QStringLiteral("http://a.test/");

// A visit of the case's history: minutes before now, answered or not, its time.
struct Visit {
    // Larger is older. Fractions of a minute are allowed, so visits can be seconds apart: 62.05
    // becomes 3,723,000 ms before now.
    double minutesAgo;
    bool failed = false;
    // For a failed visit this is the time it waited, which the tests expect to find in no average
    // or percentile.
    qint64 ms = 100;
};

// Visits at a fixed step, oldest first, with the older end included and the newer end left out.
// Every(5, 20, 10) gives 20 and 15, so stretches that share a boundary can be joined without a
// visit being doubled there. The step must be above zero, or the loop never ends.
std::vector<Visit> Every(qint64 minutes, qint64 fromMinutesAgo, qint64 toMinutesAgo, bool failed = false, qint64 ms = 100)
{
    std::vector<Visit> visits;
    for (qint64 ago = fromMinutesAgo; ago > toMinutesAgo; ago -= minutes)
        visits.push_back({static_cast<double>(ago), failed, ms});
    return visits;
}

// Joins two histories as they stand, without sorting them. A failure appended after a long stretch
// may belong in its middle; Filled puts the records in order of time.
std::vector<Visit> operator+(std::vector<Visit> a, const std::vector<Visit>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// One history and period with the figures expected for it. The uptime is compared as the text
// shown, so its rounding is tested too.
struct FiguresCase {
    const char* name;
    std::vector<Visit> history;
    StatsPeriod period;
    const char* uptime;
    qint64 visits;
    qint64 outages;
};

class StatsQueriesTest : public ::testing::Test {
protected:
    // A database holding the history, written as the writer writes it (in
    // batches, oldest first), with single visits kept for keepDays.
    std::unique_ptr<StatsDatabase> Filled(const std::vector<Visit>& history, qint64 keepDays = 30)
    {
        std::vector<VisitRecord> records;
        for (const Visit& visit : history) {
            const qint64 start = kNowMs - std::llround(visit.minutesAgo * kMinute);
            records.push_back(visit.failed ? Failed(kUrl, start, visit.ms) : Answered(kUrl, start, visit.ms));
        }
        // The move hands over a vector of records, which selects the overload below, where the
        // database is made.
        return Filled(std::move(records), keepDays);
    }
    std::unique_ptr<StatsDatabase> Filled(std::vector<VisitRecord> sorted, qint64 keepDays = 30)
    {
        // A test may call Filled several times on the same path, so the database and its
        // write-ahead files must all go, or an earlier case's visits would be counted in the next.
        // A database from an earlier call should be queried before the next call removes its file.
        QFile::remove(Path());
        QFile::remove(Path() + "-wal");
        QFile::remove(Path() + "-shm");
        StatsLimits limits;
        limits.keepVisitsMs = keepDays * kDay;
        auto database = std::make_unique<StatsDatabase>(Path(), StatsDatabase::Mode::ReadWrite, limits);
        // EXPECT and not ASSERT, because a fatal assertion can't be used in a function that
        // returns a value.
        EXPECT_TRUE(database->Open());
        std::sort(sorted.begin(), sorted.end(), [](const VisitRecord& a, const VisitRecord& b) { return a.startMs < b.startMs; });
        std::vector<VisitRecord> batch;
        for (const VisitRecord& visit : sorted) {
            batch.push_back(visit);
            if (batch.size() == 100) {
                EXPECT_TRUE(database->Record(batch));
                batch.clear();
                // A batch a run of Tolvar: within a run ageing goes no further
                // than the time really passed.
                database->Close();
                EXPECT_TRUE(database->Open());
            }
        }
        // Writes the remainder of fewer than 100. It is empty for an empty history or an exact
        // multiple of 100, and Record must report success for that too.
        EXPECT_TRUE(database->Record(batch));
        return database;
    }
    QString Path() const { return home.ProgramFolder() + "/tolvar.db"; }

    // Belongs to the fixture, so it outlives the databases that the test bodies hold in local
    // variables.
    TempHome home;
};

TEST_F(StatsQueriesTest, UptimeVisitsAndOutagesPerPeriod)
{
    constexpr qint64 kDayMinutes = 24 * 60;
    // A period leaves out the visit exactly its length ago: of the 288 visits from 1440 down to 5
    // minutes ago, the day counts 287. Uptime is cut and not rounded, so two of three is 66.66 %.
    // An outage counts if it reaches into the period: in the last case the failure is older than
    // the year, but the outage ends at the answer 364 days ago, which gives one outage beside
    // 100.00 %.
    const FiguresCase cases[] = {
        {"no visits at all", {}, StatsPeriod::Day, "no visits", 0, 0},
        {"no visits in the period", {{2 * kDayMinutes}}, StatsPeriod::Day, "no visits", 0, 0},
        {"all answered, one a day old no more", Every(5, kDayMinutes, 0), StatsPeriod::Day, "100.00 %", 287, 0},
        {"one of three failed", {{30}, {20, true}, {10}}, StatsPeriod::Day, "66.66 %", 3, 1},
        {"one failure in ten thousand shows", Every(1, 10000, 0) + std::vector<Visit>{{0, true}}, StatsPeriod::Week,
         "99.99 %", 10001, 1},
        {"time not running counts neither way", Every(60, 7 * kDayMinutes, 6 * kDayMinutes) + Every(60, kDayMinutes, 0),
         StatsPeriod::Week, "100.00 %", 47, 0},
        {"an outage that began before the period counts", {{kDayMinutes + 10, true}, {kDayMinutes - 10, true}, {10}},
         StatsPeriod::Day, "50.00 %", 2, 1},
        {"a failing job is failing now", {{30}, {20, true}, {10, true}}, StatsPeriod::Day, "33.33 %", 3, 1},
        {"two outages", {{50, true}, {40}, {30, true}, {20}}, StatsPeriod::Day, "50.00 %", 4, 2},
        {"a year from summaries and single visits", Every(24 * 60, 364 * kDayMinutes, 0)
             + std::vector<Visit>{{200 * kDayMinutes + 1, true}, {100 * kDayMinutes + 1, true}},
         StatsPeriod::Year, "99.45 %", 366, 2},
        {"the edge of the year", {{365 * kDayMinutes + 90, true}, {364 * kDayMinutes}}, StatsPeriod::Year, "100.00 %", 1, 1},
    };
    for (const FiguresCase& c : cases) {
        const auto database = Filled(c.history);
        const Figures figures = FiguresFor(*database, kUrl, c.period, kNowMs);
        EXPECT_EQ(UptimeText(figures), c.uptime) << c.name;
        EXPECT_EQ(figures.visits, c.visits) << c.name;
        EXPECT_EQ(figures.outages, c.outages) << c.name;
        const JobStats stats = StatsFor(*database, kUrl, c.period, kNowMs);
        EXPECT_EQ(stats.figures.visits, figures.visits) << c.name << ": the window and the report agree";
        EXPECT_EQ(static_cast<qint64>(stats.outages.size()), figures.outages) << c.name;
        qint64 pointVisits = 0;
        for (const ChartPoint& point : stats.points)
            pointVisits += point.visits;
        // The sum catches a visit that falls between two points, or is counted both singly and in
        // a summary.
        EXPECT_EQ(pointVisits, figures.visits) << c.name << ": every visit is on the chart once";
    }
}

TEST_F(StatsQueriesTest, SummariesGiveTheSameFiguresAsTheSingleVisitsTheyReplace)
{
    // Every 7 minutes for 20 days, a slow and failing stretch in the middle.
    const std::vector<Visit> history = Every(7, 20 * 24 * 60, 11 * 24 * 60, false, 120)
        + Every(7, 11 * 24 * 60, 9 * 24 * 60, true, 30000) + Every(7, 9 * 24 * 60, 0, false, 80);
    // Thirty days cover the whole 20-day history, so these figures come from single visits and
    // serve as the reference. They are read before the second Filled replaces the file.
    const auto allSingle = Filled(history, 30);
    const Figures exact = FiguresFor(*allSingle, kUrl, StatsPeriod::Month, kNowMs);
    const auto mostSummed = Filled(history, 2);
    // Makes sure that most visits really were summed up. Otherwise the comparison below would set
    // single visits against single visits and prove nothing.
    ASSERT_LT(mostSummed->Visits(kUrl, 0, INT64_MAX).size(), history.size() / 5);
    const Figures summed = FiguresFor(*mostSummed, kUrl, StatsPeriod::Month, kNowMs);
    EXPECT_EQ(summed.visits, exact.visits);
    EXPECT_EQ(summed.failures, exact.failures);
    EXPECT_EQ(summed.averageMs, exact.averageMs);
    // The 412 failures in a row stay one outage, though they span two days of hourly summaries.
    EXPECT_EQ(summed.outages, 1);
    // The failed visits' 30 s count in no time: the slowest answered ones are the 95th percentile.
    EXPECT_EQ(exact.p95Ms, 120) << "exact from the single visits";
    // Must hold before the value is dereferenced below. The tolerance of 7.5 % then allows 111 to
    // 129 ms.
    ASSERT_TRUE(summed.p95Ms);
    EXPECT_NEAR(static_cast<double>(*summed.p95Ms), 120.0, 120 * 0.075) << "within the spread's error";
    qint64 answered = 0;
    qint64 sum = 0;
    for (const Visit& visit : history) {
        answered += visit.failed ? 0 : 1;
        sum += visit.failed ? 0 : visit.ms;
    }
    // Adding half the divisor rounds to the nearest whole number. Here 1852 answers of 120 ms and
    // 1852 of 80 ms give 100.
    EXPECT_EQ(exact.averageMs, (sum + answered / 2) / answered) << "the average of the answered visits alone";
}

TEST_F(StatsQueriesTest, OutagesHaveTheirStartEndFailuresAndFirstOutcome)
{
    // The first failure waited 4 ms and not 100, so that counting failures would show: the average
    // would be 84 instead of 100.
    const auto database = Filled({{100}, {90, true, 4}, {80, true}, {70, true}, {60}, {30, true}});
    const JobStats stats = StatsFor(*database, kUrl, StatsPeriod::Day, kNowMs);
    ASSERT_EQ(stats.outages.size(), 2u);
    EXPECT_EQ(stats.outages[0].startMs, kNowMs - 90 * kMinute);
    // An outage ends when the next answered visit starts, not at its last failure 70 minutes ago.
    EXPECT_EQ(stats.outages[0].endMs, kNowMs - 60 * kMinute);
    EXPECT_EQ(stats.outages[0].failures, 3);
    EXPECT_EQ(stats.outages[0].first.kind, VisitOutcome::Kind::Failure);
    EXPECT_EQ(stats.outages[0].first.code, 3);
    // No answer follows the failure 30 minutes ago, so the outage is still open and has no end.
    EXPECT_EQ(stats.outages[1].endMs, std::nullopt);
    EXPECT_TRUE(stats.figures.failingNow);
    EXPECT_EQ(stats.figures.averageMs, 100) << "the failures' times count in no average";
}

TEST_F(StatsQueriesTest, ChartPointsCoverThePeriodWithTheirAverageAndP95)
{
    // Ten minutes with times 1..100 ms, and one slow visit alone in an hour.
    std::vector<Visit> history;
    // The visits are three seconds apart, from 62.05 to 67 minutes ago. Now is five seconds past a
    // grid line, so they all fall in the point that runs from 70 minutes and 5 seconds ago to 60
    // minutes and 5 seconds ago.
    for (int i = 1; i <= 100; ++i)
        history.push_back({62 + i / 20.0, false, i});
    history.push_back({300, false, 2000});
    const auto database = Filled(history);
    const JobStats stats = StatsFor(*database, kUrl, StatsPeriod::Day, kNowMs);
    ASSERT_EQ(stats.points.size(), 145u) << "ten minutes a point, from the ten minutes the period starts in to now's";
    EXPECT_EQ(stats.points.front().startMs, kNowMs - kDay - 5000) << "on the grid of ten minutes";
    qint64 shown = 0;
    for (const ChartPoint& point : stats.points) {
        if (point.visits == 100) {
            // The times add up to 5050, and 50.5 is rounded up.
            EXPECT_EQ(point.averageMs, 51);
            EXPECT_EQ(point.p95Ms, 95) << "exact from the single visits";
        } else if (point.visits == 1) {
            EXPECT_EQ(point.p95Ms, 2000) << "one visit's p95 is its time";
        }
        shown += point.visits;
    }
    EXPECT_EQ(shown, 101);
    EXPECT_EQ(PeriodFromKey("365d"), StatsPeriod::Year);
    EXPECT_EQ(PeriodFromKey("1y"), std::nullopt);
}

// A failed visit has no response time: whatever it waited (a time-out, a
// refusal at once) counts in the uptime and never in a time.
TEST_F(StatsQueriesTest, TimesAreThoseOfAnsweredVisitsAlone)
{
    struct Case {
        const char* name;
        std::vector<Visit> history;
        std::optional<qint64> average;
        std::optional<qint64> p95;
    };
    // Every case ends in failures, which is why failingNow is expected throughout. If failures
    // counted, ten answers of 300 ms and ten time-outs of 30000 ms would average 15150 ms.
    const Case cases[] = {
        {"never answers within the wait", Every(1, 10, 0, true, 30000), std::nullopt, std::nullopt},
        {"refused at once", Every(1, 10, 0, true, 1), std::nullopt, std::nullopt},
        {"slow, with a refused stretch", Every(1, 20, 10, false, 300) + Every(1, 10, 0, true, 1), 300, 300},
        {"slow, with time-outs", Every(1, 20, 10, false, 300) + Every(1, 10, 0, true, 30000), 300, 300},
    };
    for (const Case& c : cases) {
        const auto database = Filled(c.history);
        const JobStats stats = StatsFor(*database, kUrl, StatsPeriod::Day, kNowMs);
        EXPECT_EQ(stats.figures.averageMs, c.average) << c.name;
        EXPECT_EQ(stats.figures.p95Ms, c.p95) << c.name;
        const Figures figures = FiguresFor(*database, kUrl, StatsPeriod::Day, kNowMs);
        EXPECT_EQ(figures.averageMs, c.average) << c.name << ": the report agrees";
        EXPECT_EQ(figures.p95Ms, c.p95) << c.name;
        EXPECT_TRUE(figures.failingNow) << c.name;
        for (const ChartPoint& point : stats.points) {
            // With ten minutes a point, the answered and the failing stretch fall in neighbouring
            // points, so the mixed cases have one point with an average and one that has visits
            // but no average.
            EXPECT_EQ(point.averageMs.has_value(), point.visits > point.failures) << c.name << ": no line without an answer";
            if (point.averageMs)
                EXPECT_EQ(point.averageMs, 300) << c.name;
        }
    }
    // Older than the single visits, the hours' summaries keep the answered times apart too.
    const auto summed = Filled(Every(1, 3 * 24 * 60 + 20, 3 * 24 * 60 + 10, false, 300)
                                   + Every(1, 3 * 24 * 60 + 10, 3 * 24 * 60, true, 30000),
                               1);
    const Figures week = FiguresFor(*summed, kUrl, StatsPeriod::Week, kNowMs);
    ASSERT_EQ(week.visits, 20);
    EXPECT_EQ(week.averageMs, 300);
    // A missing percentile becomes 0, which is outside the tolerance, so it fails the check
    // instead of being dereferenced.
    EXPECT_NEAR(static_cast<double>(week.p95Ms.value_or(0)), 300.0, 300 * 0.075);
}

// Where every visit of a period is held singly, the percentile is the true one
// by nearest rank, not the middle of a spread's bucket.
TEST_F(StatsQueriesTest, ThePercentileOfSingleVisitsIsExact)
{
    std::vector<Visit> history;
    for (int i = 0; i < 40; ++i)
        history.push_back({100.0 - i, false, 300 + i % 8}); // 300..307 ms, five of each
    // The temporary database lives until the end of this full expression, long enough for the
    // query. The mean of 303.5 rounds up to 304, and the five times of 307 hold ranks 36 to 40.
    const Figures figures = FiguresFor(*Filled(history), kUrl, StatsPeriod::Day, kNowMs);
    EXPECT_EQ(figures.averageMs, 304);
    EXPECT_EQ(figures.p95Ms, 307) << "the 38th of 40 times";
}

// Each point of a chart holds exactly the visits that started within its
// bounds, also at the edges of points and hours, and in a database that is
// younger than the period (whose first hour is partly empty).
TEST_F(StatsQueriesTest, EachPointHoldsTheVisitsWithinItsBounds)
{
    struct Case {
        const char* name;
        StatsPeriod period;
        qint64 keepDays;
        qint64 pointMs;
        qint64 firstPointMs; // the grid line at or before the period's start
    };
    // The extra millisecond leaves out a visit exactly one period old, the same rule as in the
    // table of figures above.
    const qint64 dayStart = kNowMs - kDay + 1;
    const qint64 yearStart = kNowMs - 365 * kDay + 1;
    // Dividing and multiplying again rounds down to the grid. Points of six hours or a day start
    // from the hour in which the period starts, not from a multiple of their own length.
    const Case cases[] = {
        {"a day", StatsPeriod::Day, 30, 10 * kMinute, dayStart / (10 * kMinute) * 10 * kMinute},
        {"a week", StatsPeriod::Week, 30, kHour, (kNowMs - 7 * kDay + 1) / kHour * kHour},
        {"30 days", StatsPeriod::Month, 30, 6 * kHour, (kNowMs - 30 * kDay + 1) / kHour * kHour},
        {"a year, mostly from summaries", StatsPeriod::Year, 30, kDay, yearStart / kHour * kHour},
        {"a year from summaries alone", StatsPeriod::Year, 0, kDay, yearStart / kHour * kHour},
    };
    for (const Case& c : cases) {
        const qint64 fromMs = PeriodStartMs(c.period, kNowMs);
        // One more than the whole steps up to now, because the point that holds now counts too:
        // 145 for the day and 169 for the week.
        const qint64 count = (kNowMs - c.firstPointMs) / c.pointMs + 1;
        // The first and last millisecond of some points, the last of one hour
        // and the first of the next, the period's first millisecond and now.
        std::vector<qint64> edges = {fromMs, kNowMs};
        for (qint64 i : {qint64{1}, qint64{2}, count / 2, count - 2}) {
            const qint64 start = c.firstPointMs + i * c.pointMs;
            edges.insert(edges.end(), {start, start + c.pointMs - 1, start + c.pointMs / 2 / kHour * kHour - 1,
                                       start + c.pointMs / 2 / kHour * kHour});
        }
        // A young database: its first visits at 05:36 to 05:53, in a period that began long before.
        std::vector<qint64> young;
        // These 18 visits share one hour. Ten-minute points must split them into 4, 10 and 4,
        // while the longer points hold all of them together.
        const qint64 youngHour = (kNowMs - 9 * kHour) / kHour * kHour;
        for (qint64 minute = 36; minute <= 53; ++minute)
            young.push_back(youngHour + minute * kMinute);
        // The references avoid copies and keep each vector's address, which the failure message
        // compares to tell the young database apart.
        for (std::vector<qint64>& starts : {std::ref(edges), std::ref(young)}) {
            // A job's visit is recorded once for each start.
            std::sort(starts.begin(), starts.end());
            // Removes neighbouring duplicates, hence the sort first. The edges do repeat: with
            // points of an hour, the middle rounded down to the hour is the point's own start
            // again.
            starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
            std::vector<VisitRecord> visits;
            for (qint64 start : starts)
                visits.push_back(Answered(kUrl, start, 100));
            const auto database = Filled(visits, c.keepDays);
            const JobStats stats = StatsFor(*database, kUrl, c.period, kNowMs);
            // Fatal, because the loop below indexes the points up to count.
            ASSERT_EQ(static_cast<qint64>(stats.points.size()), count) << c.name;
            for (qint64 i = 0; i < count; ++i) {
                const ChartPoint& point = stats.points[static_cast<size_t>(i)];
                EXPECT_EQ(point.startMs, c.firstPointMs + i * c.pointMs) << c.name;
                // The start is included and the end is not, so a visit in a point's last
                // millisecond belongs to it and one a millisecond later to the next.
                const auto within = std::count_if(starts.begin(), starts.end(), [&](qint64 start) {
                    return start >= point.startMs && start < point.startMs + c.pointMs;
                });
                EXPECT_EQ(point.visits, within) << c.name << (&starts == &young ? ", young" : "") << ", the point from "
                                                << point.startMs;
            }
        }
    }
}

} // namespace
