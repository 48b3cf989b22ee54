#include "jobs/JobTable.h"
#include "scheduler/MinuteTick.h"

#include "support/Fakes.h"
#include "support/QtPrint.h"

#include "support/JobFixtures.h"

#include <gtest/gtest.h>

namespace {

struct TickCase {
    const char* name;
    std::vector<Job> jobs;            // none: the empty table
    std::vector<QStringList> visits;  // the URLs of the jobs each tick hands over, one entry per tick
    std::vector<qint16> randomsAfter; // every slot's countdown after the last tick
    qint16 adTicksBefore = 0;
    qint16 adTicksAfter = 0;
    int bannerRefreshes = 0;
    QList<float> draws = {0.5f};
};

const QString A = QStringLiteral("http://a/");
const QString B = QStringLiteral("http://b/");
const QString C = QStringLiteral("http://c/");

std::vector<QStringList> Ticks(int count, std::map<int, QStringList> visits = {})
{
    std::vector<QStringList> ticks(static_cast<size_t>(count));
    for (auto& [tick, urls] : visits)
        ticks[static_cast<size_t>(tick - 1)] = urls;
    return ticks;
}

TEST(MinuteTick, CountsDownDrawsAndCollectsTheDueUrls)
{
    const std::vector<TickCase> cases = {
        {"an empty table changes nothing", {}, Ticks(3), {0}, 7, 7},
        {"lower = upper = 5 is visited every 5th tick", {MakeJob(A, true, 5, 5, 5)},
         Ticks(15, {{5, {A}}, {10, {A}}, {15, {A}}}), {5}, 0, 15},
        {"two due jobs in one tick, in slot order",
         {MakeJob(A, true, 3, 3, 1), MakeJob(B, false, 1, 1, 1), MakeJob(C, true, 2, 2, 1)}, Ticks(1, {{1, {A, C}}}),
         {3, 1, 2}, 0, 1},
        {"lower = upper = 0 draws 0, then goes below zero", {MakeJob(A, true, 0, 0, 1)}, Ticks(3, {{1, {A}}}), {-2},
         0, 3},
        {"a disabled job keeps its countdown", {MakeJob(A, false, 1, 1, 3)}, Ticks(10), {3}, 0, 10},
        {"a countdown loaded as 0 is never due", {MakeJob(A, true, 1, 1, 0)}, Ticks(5), {-5}, 0, 5},
        {"the floor of the countdown", {MakeJob(A, true, 1, 1, -32767)}, Ticks(3), {-32768}, 0, 3},
        {"an empty url first gives its place to the next", {MakeJob("", true, 4, 4, 1), MakeJob(B, true, 2, 2, 1)},
         Ticks(1, {{1, {B}}}), {4, 2}, 0, 1},
        {"an empty url alone visits nothing but is drawn anew", {MakeJob("", true, 4, 4, 1)}, Ticks(1), {4}, 0, 1},
        {"an empty url after another is kept", {MakeJob(A, true, 4, 4, 1), MakeJob("", true, 4, 4, 1)},
         Ticks(1, {{1, {A, ""}}}), {4, 4}, 0, 1},
        {"the draw uses the random source", {MakeJob(A, true, 1, 10, 1), MakeJob(B, true, 1, 10, 1)},
         Ticks(1, {{1, {A, B}}}), {1, 10}, 0, 1, 0, {0.0f, 0.99f}},
        {"the 1440th tick refreshes the banner and counts again from 0", {MakeJob(A, true, 1, 1, 1)},
         Ticks(3, {{1, {A}}, {2, {A}}, {3, {A}}}), {1}, 1438, 1, 1},
    };
    for (const TickCase& c : cases) {
        SCOPED_TRACE(c.name);
        JobTable jobs;
        for (const Job& job : c.jobs)
            jobs.SlotForNewJob() = job;
        qint16 iAdTicks = c.adTicksBefore;
        ScriptedRandom random(c.draws);
        int refreshes = 0;
        std::vector<QStringList> visits;
        for (size_t tick = 0; tick < c.visits.size(); ++tick) {
            const QList<int> due = MinuteTick(jobs, iAdTicks, random, [&] {
                // The refresh sees the count at 1440, before any countdown.
                EXPECT_EQ(iAdTicks, 1440);
                ++refreshes;
            });
            QStringList urls;
            for (int slot : due)
                urls << jobs.Slot(slot).url;
            visits.push_back(urls);
        }
        EXPECT_EQ(visits, c.visits);
        std::vector<qint16> randoms;
        for (const Job& job : jobs)
            randoms.push_back(job.random);
        EXPECT_EQ(randoms, c.randomsAfter);
        EXPECT_EQ(iAdTicks, c.adTicksAfter);
        EXPECT_EQ(refreshes, c.bannerRefreshes);
    }
}

TEST(MinuteTick, BannerRefreshComesBeforeTheCountdown)
{
    JobTable jobs;
    jobs.SlotForNewJob() = MakeJob(A, true, 1, 1, 2);
    qint16 iAdTicks = 1439;
    ScriptedRandom random;
    qint16 seen = 0;
    MinuteTick(jobs, iAdTicks, random, [&] { seen = jobs.Slot(0).random; });
    EXPECT_EQ(seen, 2);
    EXPECT_EQ(jobs.Slot(0).random, 1);
}

} // namespace
