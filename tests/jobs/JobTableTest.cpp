#include "jobs/JobTable.h"

#include <QList>

#include "support/JobFixtures.h"

#include <gtest/gtest.h>

namespace {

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
    first = MakeJob("a");
    table.SlotForNewJob() = MakeJob("b");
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
    const Job a = MakeJob("a", true, 1, 2, 3), b = MakeJob("b", true, -5, 4, -7), c = MakeJob("c", true, 0, 32767, -32768);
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
    JobTable table = TableOf({MakeJob("a"), MakeJob("b")});
    table.Reset();
    EXPECT_EQ(Slots(table), std::vector<Job>{Job{}});
}

} // namespace
