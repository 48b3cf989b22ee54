#include "scheduler/JobHealth.h"

#include "jobs/JobTable.h"
#include "support/QtPrint.h"

#include <gtest/gtest.h>

namespace {

using State = JobHealth::State;
using Kind = HealthChange::Kind;

const QDateTime kEarlier(QDate(2026, 12, 16), QTime(14, 0));
const QDateTime kNow(QDate(2026, 12, 16), QTime(14, 30));

VisitOutcome Reply(qint32 status, const QString& reason) { return {VisitOutcome::Kind::Reply, status, reason, 5}; }
VisitOutcome Refused() { return {VisitOutcome::Kind::Failure, 3, "Connection refused", 1}; }

TEST(JobHealth, AVisitChangesTheStateAndTellsOnlyTheStartAndTheEndOfFailing)
{
    const JobHealth none;
    const JobHealth answered{State::Answered, 0, {}};
    const JobHealth failing{State::Failed, 2, kEarlier};
    const struct {
        const char* name;
        JobHealth before;
        bool enabled;
        VisitOutcome outcome;
        JobHealth after;
        std::optional<Kind> told;
        QString outcomeText;
    } cases[] = {
        {"none to failed", none, true, Refused(), {State::Failed, 1, kNow}, Kind::StartedFailing, "error 3: Connection refused"},
        {"none to answered", none, true, Reply(200, "OK"), answered, std::nullopt, ""},
        {"answered to failed by status", answered, true, Reply(503, "Service Unavailable"), {State::Failed, 1, kNow},
         Kind::StartedFailing, "503 Service Unavailable"},
        {"answered to failed by the wait", answered, true, VisitOutcome{}, {State::Failed, 1, kNow}, Kind::StartedFailing,
         "no reply within 30 s"},
        {"answered stays answered, a redirect too", answered, true, Reply(302, "Found"), answered, std::nullopt, ""},
        {"failed to failed stays quiet", failing, true, Refused(), {State::Failed, 3, kEarlier}, std::nullopt, ""},
        {"failed to answered", failing, true, Reply(200, "OK"), answered, Kind::Recovered, "200 OK"},
        {"a 399 answers", failing, true, Reply(399, ""), answered, Kind::Recovered, "399"},
        {"disabled: kept, not told", answered, false, Refused(), {State::Failed, 1, kNow, true}, std::nullopt, ""},
        {"disabled keeps failing, not told", {State::Failed, 1, kEarlier, true}, false, Refused(),
         {State::Failed, 2, kEarlier, true}, std::nullopt, ""},
        {"failed while disabled, then enabled: told at its next failure", {State::Failed, 1, kEarlier, true}, true,
         Refused(), {State::Failed, 2, kEarlier}, Kind::StartedFailing, "error 3: Connection refused"},
        {"failed while disabled, then enabled: recovers", {State::Failed, 1, kEarlier, true}, true, Reply(200, "OK"),
         answered, Kind::Recovered, "200 OK"},
        {"disabled recovers quietly", failing, false, Reply(200, "OK"), answered, std::nullopt, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Job job{"http://user:secret@example.test/", c.enabled, 1, 2, 1, true, c.before};
        const std::optional<HealthChange> change = RecordVisit(job, c.outcome, 30000, kNow);
        EXPECT_EQ(job.health, c.after);
        ASSERT_EQ(change.has_value(), c.told.has_value());
        if (change) {
            EXPECT_EQ(change->kind, *c.told);
            EXPECT_EQ(change->url, "http://user:***@example.test/");
            EXPECT_EQ(change->outcome, c.outcomeText);
        }
    }
}

TEST(JobHealth, OnlyEnabledJobsCountTowardsTheTrayLine)
{
    JobTable jobs;
    const struct {
        bool enabled;
        State state;
    } table[] = {{true, State::Failed}, {true, State::Answered}, {true, State::None}, {false, State::Failed}};
    for (const auto& row : table) {
        Job& job = jobs.SlotForNewJob();
        job = {"http://x/", row.enabled, 1, 1, 1, true, {row.state, 1, kNow}};
    }
    const FailingCount count = CountFailing(jobs);
    EXPECT_EQ(count.failing, 1);
    EXPECT_EQ(count.enabled, 3);
    EXPECT_EQ(FailingText(count), "1 of 3 jobs failing");
    EXPECT_EQ(FailingText({1, 1}), "1 of 1 job failing");
    EXPECT_EQ(CountFailing(JobTable()).enabled, 0); // the spare slot of an empty table is no job
}

TEST(JobHealth, TooltipTellsTheFailuresInARowAndSinceWhen)
{
    EXPECT_EQ(FailingTip({State::Failed, 1, kNow}, "12/16/26 14:30:00"), "1 visit failed, since 12/16/26 14:30:00");
    EXPECT_EQ(FailingTip({State::Failed, 3, kNow}, "12/16/26 14:30:00"), "3 visits in a row failed, since 12/16/26 14:30:00");
    EXPECT_EQ(FailingTip({State::Answered, 0, {}}, "x"), "");
    EXPECT_EQ(FailingTip({}, "x"), "");
}

TEST(JobHealth, ChangesOfOneTickMakeOneNotice)
{
    const HealthChange a{Kind::StartedFailing, "http://a/", "error 3: Connection refused"};
    const HealthChange b{Kind::StartedFailing, "http://b/", "503 Service Unavailable"};
    const HealthChange c{Kind::Recovered, "http://c/", "200 OK"};
    const HealthChange d{Kind::StartedFailing, "http://d/", "no reply within 30 s"};
    const struct {
        QList<HealthChange> changes;
        QString summary;
        QString body;
    } cases[] = {
        {{a}, "http://a/ is failing: error 3: Connection refused", ""},
        {{c}, "http://c/ answers again: 200 OK", ""},
        {{a, b}, "2 jobs started failing", "http://a/ is failing: error 3: Connection refused\n"
                                           "http://b/ is failing: 503 Service Unavailable"},
        {{a, c}, "1 job started failing, 1 job answers again",
         "http://a/ is failing: error 3: Connection refused\nhttp://c/ answers again: 200 OK"},
        {{a, b, d, c}, "3 jobs started failing, 1 job answers again",
         "http://a/ is failing: error 3: Connection refused\nhttp://b/ is failing: 503 Service Unavailable\n"
         "http://d/ is failing: no reply within 30 s\nand 1 more"},
    };
    for (const auto& c : cases) {
        const Notice notice = NoticeFor(c.changes);
        EXPECT_EQ(notice.summary, c.summary);
        EXPECT_EQ(notice.body, c.body);
    }
}

} // namespace
