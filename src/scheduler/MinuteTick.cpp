#include "scheduler/MinuteTick.h"

#include "jobs/JobTable.h"
#include "scheduler/RandomInterval.h"

#include <limits>

QStringList MinuteTick(JobTable& jobs, qint16& iAdTicks, RandomSource& random,
                       const std::function<void()>& refreshBanner)
{
    if (!jobs.HasJobs())
        return {};

    if (++iAdTicks == kTicksPerBannerRefresh) {
        refreshBanner();
        iAdTicks = 0;
    }

    // The list begins with one empty entry, which the first due url takes over.
    QStringList due{QString()};
    for (Job& job : jobs) {
        if (!job.enabled || job.random == std::numeric_limits<qint16>::min())
            continue;
        if (--job.random != 0)
            continue;
        if (due.front().isEmpty())
            due.front() = job.url;
        else
            due.append(job.url);
        // Any pair of 16-bit bounds draws a value between them, so it fits.
        job.random = static_cast<qint16>(RandomInterval(job.lower, job.upper, random));
    }
    if (due.front().isEmpty())
        return {};
    return due;
}
