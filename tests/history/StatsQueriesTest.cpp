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
    double minutesAgo;
    bool failed = false;
    qint64 ms = 100;
};

std::vector<Visit> Every(qint64 minutes, qint64 fromMinutesAgo, qint64 toMinutesAgo, bool failed = false, qint64 ms = 100)
{
    std::vector<Visit> visits;
    for (qint64 ago = fromMinutesAgo; ago > toMinutesAgo; ago -= minutes)
        visits.push_back({static_cast<double>(ago), failed, ms});
    return visits;
}

std::vector<Visit> operator+(std::vector<Visit> a, const std::vector<Visit>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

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
        QFile::remove(Path());
        QFile::remove(Path() + "-wal");
        QFile::remove(Path() + "-shm");
        StatsLimits limits;
        limits.keepVisitsMs = keepDays * kDay;
        auto database = std::make_unique<StatsDatabase>(Path(), StatsDatabase::Mode::ReadWrite, limits);
        EXPECT_TRUE(database->Open());
        std::vector<Visit> sorted = history;
        std::sort(sorted.begin(), sorted.end(), [](const Visit& a, const Visit& b) { return a.minutesAgo > b.minutesAgo; });
        std::vector<VisitRecord> batch;
        for (const Visit& visit : sorted) {
            const qint64 start = kNowMs - std::llround(visit.minutesAgo * kMinute);
            batch.push_back(visit.failed ? Failed(kUrl, start, visit.ms) : Answered(kUrl, start, visit.ms));
            if (batch.size() == 100) {
                EXPECT_TRUE(database->Record(batch));
                batch.clear();
            }
        }
        EXPECT_TRUE(database->Record(batch));
        return database;
    }
    QString Path() const { return home.ProgramFolder() + "/tolvar.db"; }

    TempHome home;
};

TEST_F(StatsQueriesTest, UptimeVisitsAndOutagesPerPeriod)
{
    constexpr qint64 kDayMinutes = 24 * 60;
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
        EXPECT_EQ(pointVisits, figures.visits) << c.name << ": every visit is on the chart once";
    }
}

TEST_F(StatsQueriesTest, SummariesGiveTheSameFiguresAsTheSingleVisitsTheyReplace)
{
    // Every 7 minutes for 20 days, a slow and failing stretch in the middle.
    const std::vector<Visit> history = Every(7, 20 * 24 * 60, 11 * 24 * 60, false, 120)
        + Every(7, 11 * 24 * 60, 9 * 24 * 60, true, 30000) + Every(7, 9 * 24 * 60, 0, false, 80);
    const auto allSingle = Filled(history, 30);
    const Figures exact = FiguresFor(*allSingle, kUrl, StatsPeriod::Month, kNowMs);
    const auto mostSummed = Filled(history, 2);
    ASSERT_LT(mostSummed->Visits(kUrl, 0, INT64_MAX).size(), history.size() / 5);
    const Figures summed = FiguresFor(*mostSummed, kUrl, StatsPeriod::Month, kNowMs);
    EXPECT_EQ(summed.visits, exact.visits);
    EXPECT_EQ(summed.failures, exact.failures);
    EXPECT_EQ(summed.averageMs, exact.averageMs);
    EXPECT_EQ(summed.p95Ms, exact.p95Ms);
    EXPECT_EQ(summed.outages, 1);
    EXPECT_NEAR(static_cast<double>(exact.p95Ms), 120.0, 12.0) << "the failed stretch is no response time";
}

TEST_F(StatsQueriesTest, OutagesHaveTheirStartEndFailuresAndFirstOutcome)
{
    const auto database = Filled({{100}, {90, true, 4}, {80, true}, {70, true}, {60}, {30, true}});
    const JobStats stats = StatsFor(*database, kUrl, StatsPeriod::Day, kNowMs);
    ASSERT_EQ(stats.outages.size(), 2u);
    EXPECT_EQ(stats.outages[0].startMs, kNowMs - 90 * kMinute);
    EXPECT_EQ(stats.outages[0].endMs, kNowMs - 60 * kMinute);
    EXPECT_EQ(stats.outages[0].failures, 3);
    EXPECT_EQ(stats.outages[0].first.kind, VisitOutcome::Kind::Failure);
    EXPECT_EQ(stats.outages[0].first.code, 3);
    EXPECT_EQ(stats.outages[1].endMs, std::nullopt);
    EXPECT_EQ(stats.figures.averageMs, 100) << "of the answered visits alone";
}

TEST_F(StatsQueriesTest, ChartPointsCoverThePeriodWithTheirAverageAndP95)
{
    // Ten minutes with times 1..100 ms, and one slow visit alone in an hour.
    std::vector<Visit> history;
    for (int i = 1; i <= 100; ++i)
        history.push_back({62 + i / 20.0, false, i});
    history.push_back({300, false, 2000});
    const auto database = Filled(history);
    const JobStats stats = StatsFor(*database, kUrl, StatsPeriod::Day, kNowMs);
    ASSERT_EQ(stats.points.size(), 144u) << "ten minutes a point";
    EXPECT_EQ(stats.points.front().startMs, kNowMs - kDay + 1);
    qint64 shown = 0;
    for (const ChartPoint& point : stats.points) {
        if (point.visits == 100) {
            EXPECT_EQ(point.averageMs, 51);
            EXPECT_NEAR(static_cast<double>(point.p95Ms), 95.0, 9.5);
        } else if (point.visits == 1) {
            EXPECT_EQ(point.p95Ms, 2000) << "one visit's p95 is its time";
        }
        shown += point.visits;
    }
    EXPECT_EQ(shown, 101);
    EXPECT_EQ(PeriodFromKey("365d"), StatsPeriod::Year);
    EXPECT_EQ(PeriodFromKey("1y"), std::nullopt);
}

} // namespace
