/*
 * Applies the editor's changes to the job table in a fixed order: check the input, change the
 * slots, then write the job file. The single-row save and delete call their multi-row forms, so
 * one set of checks serves both. AddJob changes only the table and leaves the file alone. Where a
 * command does write, a file failure comes back as a message beside a true flag, because the table
 * keeps the change.
 */
#include "editor/JobCommands.h"

#include "jobs/UrlText.h"
#include "jobs/modINI.h"

#include <algorithm>

std::optional<QString> AddressRefusal(const QString& url)
{
    if (url.isEmpty())
        return QStringLiteral("Please enter an URL to add first!");
    if (HoldsControlCharacter(url))
        return QStringLiteral("The URL holds a line break or another control character, which no address can hold. "
                              "Please remove it first!");
    return std::nullopt;
}

std::optional<QString> AddJob(JobTable& jobs, int rowCount, const QString& url)
{
    if (std::optional<QString> refusal = AddressRefusal(url))
        return refusal;
    if (rowCount >= JobTable::kMaxJobs)
        return QStringLiteral("The job list is full!");
    // lower, upper and random keep what the slot holds: 0 in a fresh or cleared slot.
    Job& slot = jobs.SlotForNewJob();
    slot.activated = true;
    slot.url = url;
    slot.enabled = false;
    return std::nullopt;
}

DeleteOutcome DeleteJob(JobTable& jobs, int rowCount, int row, const QString& jobFilePath)
{
    // A row of -1 needs no check here: DeleteJobs drops it as out of range and answers with its
    // request to select a job.
    return DeleteJobs(jobs, rowCount, {row}, jobFilePath);
}

std::variant<Bounds, QString> ReadBounds(const QString& value1, const QString& value2)
{
    const double first = modINI::ReadNumber(value1);
    const double second = modINI::ReadNumber(value2);
    // The typed numbers are compared, not the rounded ones: 5.4 and 5.3 are refused although both
    // would round to 5.
    if (second < first)
        return QStringLiteral("Value1 must be smaller or equal to Value2!");
    const std::optional<qint16> lower = modINI::RoundToInteger(first);
    const std::optional<qint16> upper = modINI::RoundToInteger(second);
    if (!lower || !upper)
        return QStringLiteral("Value1 and Value2 must lie between -32768 and 32767!");
    return Bounds{*lower, *upper};
}

SaveOutcome SaveJobChanges(JobTable& jobs, int row, const PanelInput& panel, const IntervalDraw& draw,
                           const QString& jobFilePath)
{
    const JobsOutcome outcome = SaveJobsChanges(jobs, {row}, {panel.enabled, panel.value1, panel.value2}, draw, jobFilePath);
    // Covers a refusal and a row without a slot; the latter has no message either, so the caller
    // gets an empty outcome.
    if (!outcome.changed)
        return {std::nullopt, outcome.message};
    return {jobs.Slot(row).random, outcome.message};
}

JobsOutcome SaveJobsChanges(JobTable& jobs, const QList<int>& rows, const JobsEdit& edit, const IntervalDraw& draw,
                            const QString& jobFilePath)
{
    const auto number = [](const std::optional<QString>& text) {
        return text ? std::optional(modINI::ReadNumber(*text)) : std::nullopt;
    };
    const std::optional<double> value1 = number(edit.value1);
    const std::optional<double> value2 = number(edit.value2);
    QList<int> held;
    for (const int row : rows) {
        if (jobs.HasSlot(row))
            held.append(row);
    }
    // The order is checked before rounding, which never reverses it, so a saved
    // job always has lower <= upper.
    for (const int row : held) {
        // Each job is tested with the mix it would end up with. If only the upper bound is edited,
        // to 3, a job with lower 5 refuses the edit for all rows, before any slot is touched.
        if (value2.value_or(jobs.Slot(row).upper) < value1.value_or(jobs.Slot(row).lower))
            return {false, QStringLiteral("Value1 must be smaller or equal to Value2!")};
    }
    const auto rounded = [](const std::optional<double>& value) {
        return value ? modINI::RoundToInteger(*value) : std::nullopt;
    };
    const std::optional<qint16> lower = rounded(value1);
    const std::optional<qint16> upper = rounded(value2);
    // `rounded` gives nothing both for a value not given and for one out of range; asking for
    // value1 or value2 first tells the two apart.
    if ((value1 && !lower) || (value2 && !upper))
        return {false, QStringLiteral("Value1 and Value2 must lie between -32768 and 32767!")};
    // Comes after the range check, so a value out of range is reported even when no row has a
    // slot.
    if (held.isEmpty())
        return {};

    for (const int row : held) {
        Job& job = jobs.Slot(row);
        job.enabled = edit.enabled.value_or(job.enabled);
        job.lower = lower.value_or(job.lower);
        job.upper = upper.value_or(job.upper);
        // Drawn after both bounds are stored, so the countdown fits the new interval.
        job.random = draw(job.lower, job.upper);
    }
    return {true, SaveJobs(jobFilePath, jobs, false)};
}

DeleteOutcome DeleteJobs(JobTable& jobs, int rowCount, QList<int> rows, const QString& jobFilePath)
{
    // Repeated rows must go: with {2, 2} the second removal would take the job that had just moved
    // up into row 2.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    rows.removeIf([rowCount](int row) { return row < 0 || row >= rowCount; });
    if (rows.isEmpty())
        return {false, QStringLiteral("Please select a job to delete!")};
    // The rows are now distinct and in range, so equal counts mean that the whole list is
    // selected.
    if (rows.size() == rowCount) {
        jobs.Reset();
        return {true, SaveEmptyJobList(jobFilePath, jobs.Notify())};
    }
    // From the last row up, so that every row still names its slot. The list
    // decides: a row with no slot behind it (a malformed job file) takes no job
    // with it, and the jobs of the rows that stay are kept.
    for (auto row = rows.crbegin(); row != rows.crend(); ++row)
        jobs.RemoveRow(*row);
    return {true, SaveJobs(jobFilePath, jobs, false)};
}

JobsOutcome ChangeJobAddress(JobTable& jobs, int row, const QString& url, const QString& jobFilePath)
{
    if (std::optional<QString> refusal = AddressRefusal(url))
        return {false, refusal};
    if (!jobs.HasSlot(row) || !jobs.Slot(row).activated)
        return {};
    // Only the address is assigned, so the countdown in the table runs on.
    jobs.Slot(row).url = url;
    return {true, SaveJobs(jobFilePath, jobs, false)};
}
