#include "jobs/JobTable.h"

#include <QList>

#include <gtest/gtest.h>

namespace {

Job Named(const QString& url, qint16 lower = 1, qint16 upper = 2, qint16 random = 3)
{
    return Job{url, true, lower, upper, random, true};
}

// Adds jobs the way loading and the Add command do.
JobTable TableOf(const QList<Job>& jobs)
{
    JobTable table;
    for (const Job& job : jobs)
        table.SlotForNewJob() = job;
    return table;
}

std::vector<Job> Slots(const JobTable& table)
{
    return {table.begin(), table.end()};
}

TEST(JobTable, StartsWithOneSpareSlot)
{
    JobTable table;
    ASSERT_EQ(table.Count(), 1);
    EXPECT_EQ(table.Slot(0), Job{});
    EXPECT_FALSE(table.HasJobs());
}

TEST(JobTable, GrowsOnlyWhenTheLastSlotIsActivated)
{
    JobTable table;
    Job& first = table.SlotForNewJob();
    EXPECT_EQ(&first, &table.Slot(0)) << "the spare slot receives the first job";
    EXPECT_EQ(table.Count(), 1);

    EXPECT_EQ(&table.SlotForNewJob(), &table.Slot(0)) << "an unactivated last slot is reused";
    first = Named("a");
    table.SlotForNewJob() = Named("b");
    EXPECT_EQ(table.Count(), 2);
    EXPECT_TRUE(table.HasJobs());
}

TEST(JobTable, RemoveRowMovesLaterJobsUpWithAllTheirFields)
{
    struct Case {
        const char* name;
        QList<Job> before;
        int row;
        std::vector<Job> after;
    };
    const Job a = Named("a", 1, 2, 3), b = Named("b", -5, 4, -7), c = Named("c", 0, 32767, -32768);
    const QList<Case> cases = {
        {"middle of three", {a, b, c}, 1, {a, c}},
        {"first of three", {a, b, c}, 0, {b, c}},
        {"last of three", {a, b, c}, 2, {a, b}},
        {"the only job leaves a cleared spare slot", {a}, 0, {Job{}}},
        {"a row without a slot changes nothing", {a, b}, 5, {a, b}},
    };
    for (const Case& test : cases) {
        JobTable table = TableOf(test.before);
        table.RemoveRow(test.row);
        EXPECT_EQ(Slots(table), test.after) << test.name;
    }
}

TEST(JobTable, ResetLeavesOneFreshSlot)
{
    JobTable table = TableOf({Named("a"), Named("b")});
    table.Reset();
    EXPECT_EQ(Slots(table), std::vector<Job>{Job{}});
}

} // namespace
