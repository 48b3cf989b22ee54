#include "editor/JobCommands.h"

#include "jobs/modINI.h"

#include <algorithm>

std::optional<QString> AddJob(JobTable& jobs, int rowCount, const QString& url)
{
    if (url.isEmpty())
        return QStringLiteral("Please enter an URL to add first!");
    // A line break in an address would split its section of the job file.
    if (std::any_of(url.cbegin(), url.cend(), [](QChar c) { return c.category() == QChar::Other_Control; }))
        return QStringLiteral("The URL holds a line break or another control character, which no address can hold. "
                              "Please remove it first!");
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
    if (row < 0 || row >= rowCount)
        return {false, QStringLiteral("Please select a job to delete!")};
    // The list decides: a table whose rows and slots disagree (a malformed job
    // file) must not lose the jobs of the rows that stay.
    if (rowCount > 1) {
        jobs.RemoveRow(row);
        return {true, SaveJobs(jobFilePath, jobs, false)};
    }
    jobs.Reset();
    return {true, SaveEmptyJobList(jobFilePath, jobs.Notify())};
}

std::variant<Bounds, QString> ReadBounds(const QString& value1, const QString& value2)
{
    const double first = modINI::ReadNumber(value1);
    const double second = modINI::ReadNumber(value2);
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
    const std::variant<Bounds, QString> bounds = ReadBounds(panel.value1, panel.value2);
    if (const QString* refusal = std::get_if<QString>(&bounds))
        return {std::nullopt, *refusal};
    if (!jobs.HasSlot(row))
        return {};

    Job& job = jobs.Slot(row);
    job.enabled = panel.enabled;
    job.lower = std::get<Bounds>(bounds).lower;
    job.upper = std::get<Bounds>(bounds).upper;
    job.random = draw(job.lower, job.upper);
    return {job.random, SaveJobs(jobFilePath, jobs, false)};
}
