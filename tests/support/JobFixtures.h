#pragma once

#include "jobs/JobTable.h"

#include <QList>

#include <vector>

// A job that holds a slot (activated), with the given settings.
inline Job MakeJob(const QString& url, bool enabled = false, qint16 lower = 0, qint16 upper = 0, qint16 random = 0)
{
    return Job{url, enabled, lower, upper, random, true};
}

// A table filled the way loading and the Add command fill it.
inline JobTable TableOf(const QList<Job>& jobs)
{
    JobTable table;
    for (const Job& job : jobs)
        table.SlotForNewJob() = job;
    return table;
}

// Every slot of the table, in index order.
inline std::vector<Job> Slots(const JobTable& table)
{
    return {table.begin(), table.end()};
}
