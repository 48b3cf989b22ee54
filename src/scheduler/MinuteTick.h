#pragma once

#include <QList>

#include <functional>

class JobTable;
class RandomSource;

// A day of minute ticks refreshes the banner once.
constexpr qint16 kTicksPerBannerRefresh = 1440;

// The work of one minute tick up to its visits; it runs to the end without
// yielding. While the table holds no job it does nothing at all. Otherwise it
// counts one banner minute (at kTicksPerBannerRefresh refreshBanner runs and
// the count starts again from 0), then counts every enabled job down by one
// minute, in slot order. A job whose countdown reaches 0 is due: its url is
// collected and it gets a fresh RandomInterval. A countdown already at 0 or
// below goes on below 0 (the job is never due until saved again) and stops at
// the bottom of its 16-bit range.
//
// Returns the slots of the jobs to visit, in slot order; empty when no job fell
// due. A due job with an empty url before any other stands for nothing; after
// another it is kept, and its visit fails.
QList<int> MinuteTick(JobTable& jobs, qint16& iAdTicks, RandomSource& random,
                      const std::function<void()>& refreshBanner);
