/*
 * Turns visit results into the health of each job and into the texts shown for it. RecordVisit
 * updates one job and returns a change only when there is something to tell; NoticeFor folds a
 * batch of such changes into one notice, while CountFailing and FailingText sum up the table. A
 * disabled job's health is still recorded, but yields no change.
 */
#include "scheduler/JobHealth.h"

#include "jobs/JobTable.h"
#include "jobs/UrlText.h"

#include <QStringList>

namespace {

QString JobsText(int count)
{
    return QString::number(count) + (count == 1 ? QStringLiteral(" job") : QStringLiteral(" jobs"));
}

QString ChangeLine(const HealthChange& change)
{
    const QString says = change.kind == HealthChange::Kind::StartedFailing ? QStringLiteral(" is failing: ")
                                                                            : QStringLiteral(" answers again: ");
    return change.url + says + change.outcome;
}

} // namespace

std::optional<HealthChange> RecordVisit(Job& job, const VisitOutcome& outcome, int waitMs, const QDateTime& when)
{
    using State = JobHealth::State;
    JobHealth& health = job.health;
    const State before = health.state;
    if (VisitFailed(outcome)) {
        // Only the first failure of a run sets the time, so failingSince stays put while
        // failuresInRow grows.
        if (before != State::Failed) {
            health.failingSince = when;
            health.failingUntold = true;
        }
        health.state = State::Failed;
        ++health.failuresInRow;
    } else {
        // Replaces the whole record, so nothing of an earlier run of failures carries over.
        health = {State::Answered, 0, {}};
    }
    // A job that started failing while it was disabled is told of at its
    // first failed visit once enabled.
    const bool started = health.state == State::Failed && health.failingUntold;
    const bool recovered = health.state == State::Answered && before == State::Failed;
    if (!job.enabled || !(started || recovered))
        return std::nullopt;
    // Reached only when a change is returned, so the flag outlasts visits made while disabled. If
    // visits 1 and 2 fail while disabled and the job is then enabled, a failed visit 3 returns
    // StartedFailing and a failed visit 4 returns nothing.
    health.failingUntold = false;
    return HealthChange{started ? HealthChange::Kind::StartedFailing : HealthChange::Kind::Recovered,
                        UrlForDisplay(job.url), OutcomeSummary(outcome, waitMs)};
}

FailingCount CountFailing(const JobTable& jobs)
{
    FailingCount count;
    for (const Job& job : jobs) {
        if (!job.activated || !job.enabled)
            continue;
        ++count.enabled;
        if (job.health.state == JobHealth::State::Failed)
            ++count.failing;
    }
    return count;
}

QString FailingText(const FailingCount& count)
{
    // The noun follows the total, not the failing number: "1 of 5 jobs failing", "1 of 1 job
    // failing".
    return QStringLiteral("%1 of %2 failing").arg(count.failing).arg(JobsText(count.enabled));
}

QString FailingTip(const JobHealth& health, const QString& sinceTimestamp)
{
    if (health.state != JobHealth::State::Failed)
        return {};
    const QString visits = health.failuresInRow == 1 ? QStringLiteral("1 visit")
                                                     : QStringLiteral("%1 visits in a row").arg(health.failuresInRow);
    return visits + QStringLiteral(" failed, since ") + sinceTimestamp;
}

Notice NoticeFor(const QList<HealthChange>& changes)
{
    // A lone change is named in the first text itself, so the second stays empty.
    if (changes.size() == 1)
        return {ChangeLine(changes.front()), {}};
    int started = 0;
    for (const HealthChange& change : changes)
        started += change.kind == HealthChange::Kind::StartedFailing ? 1 : 0;
    const int recovered = static_cast<int>(changes.size()) - started;
    QStringList counts;
    if (started > 0)
        counts << JobsText(started) + QStringLiteral(" started failing");
    if (recovered > 0)
        counts << JobsText(recovered) + (recovered == 1 ? QStringLiteral(" answers again") : QStringLiteral(" answer again"));
    QStringList lines;
    // QList::first must not be asked for more than the list holds, hence the minimum. Two changes
    // beyond kNamedInNotice add the line "and 2 more".
    for (const HealthChange& change : changes.first(std::min<qsizetype>(changes.size(), kNamedInNotice)))
        lines << ChangeLine(change);
    if (changes.size() > kNamedInNotice)
        lines << QStringLiteral("and %1 more").arg(changes.size() - kNamedInNotice);
    // Two failures and one recovery give "2 jobs started failing, 1 job answers again", with a
    // line for each named job below.
    return {counts.join(QStringLiteral(", ")), lines.join(QLatin1Char('\n'))};
}
