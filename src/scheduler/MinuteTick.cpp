#include "scheduler/MinuteTick.h"

#include "jobs/JobTable.h"
#include "scheduler/RandomInterval.h"

#include <limits>

QList<int> MinuteTick(JobTable& jobs, qint16& iAdTicks, RandomSource& random,
                      const std::function<void()>& refreshBanner)
{
    if (!jobs.HasJobs())
        return {};

    if (++iAdTicks == kTicksPerBannerRefresh) {
        refreshBanner();
        iAdTicks = 0;
    }

    QList<int> due;
    for (int slot = 0; slot < jobs.Count(); ++slot) {
        Job& job = jobs.Slot(slot);
        if (!job.enabled || job.random == std::numeric_limits<qint16>::min())
            continue;
        if (--job.random != 0)
            continue;
        // An empty url stands for nothing until a job with a url is due.
        if (!due.isEmpty() || !job.url.isEmpty())
            due.append(slot);
        // Any pair of 16-bit bounds draws a value between them, so it fits.
        job.random = static_cast<qint16>(RandomInterval(job.lower, job.upper, random));
    }
    return due;
}
