/*
 * Formats minutes and row counts as text and matches jobs against the filter, keeping no state
 * between calls.
 */
#include "editor/Readout.h"

QString CountdownReadout(qint16 random)
{
    if (random == 0)
        return QStringLiteral("<no intervals set>");
    return MinutesReadout(random);
}

QString MinutesReadout(qint16 minutes)
{
    return QString::number(minutes) + QStringLiteral(" Min");
}

bool ShowsInFilter(const Job& job, QStringView text, bool failingOnly)
{
    if (failingOnly && job.health.state != JobHealth::State::Failed)
        return false;
    // Every address contains an empty text, so an empty filter hides nothing here.
    return QStringView(job.url).contains(text, Qt::CaseInsensitive);
}

QString FilterCount(int shown, int total)
{
    // The noun follows the total, not the rows shown: 1 of 5 gives "1 of 5 jobs".
    const QString jobs = total == 1 ? QStringLiteral("job") : QStringLiteral("jobs");
    if (shown == total)
        return QStringLiteral("%L1 %2").arg(total).arg(jobs);
    return QStringLiteral("%L1 of %L2 %3").arg(shown).arg(total).arg(jobs);
}
