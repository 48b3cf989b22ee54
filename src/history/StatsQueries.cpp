/*
 * Turns a job's stored visits into totals and chart points for a period that ends at a given
 * moment. FiguresFor and StatsFor both ask SourcesOf where hour summaries stop and single visits
 * begin, then pour both kinds of record into a Tally, which yields the average and the 95th
 * percentile. StatsFor also shares the records out over the chart's points. Periods are half-open,
 * so nowMs + 1 is passed as the end to let a visit at nowMs itself count.
 */
#include "history/StatsQueries.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr qint64 kMinuteMs = 60 * 1000;
constexpr qint64 kHourMs = 60 * kMinuteMs;
constexpr qint64 kDayMs = 24 * kHourMs;

// Visits, failures and times of some stretch of time, whatever they come from:
// summaries are counted in as the database sums them, single visits as an
// hour's summary counts them.
struct Tally : HourRecord {
    void Add(const HourRecord& hour) { Merge(hour); }
    // The qualified name is needed: this Add hides the base's, and an unqualified call would call
    // itself for ever.
    void Add(const VisitRecord& visit) { HourRecord::Add(visit); }
    // Adding half the divisor first rounds to the nearest millisecond: a sum of 10 over 4 answered
    // visits gives (10 + 2) / 4 = 3.
    qint64 Average() const { return Answered() > 0 ? (sumMs + Answered() / 2) / Answered() : 0; }
    qint64 P95() const { return spread.Percentile(0.95, minMs, maxMs); }
};

// Integer division rounds towards zero, so times before the epoch need the shift: -1 becomes
// -3600000 / 3600000 = hour -1, not hour 0.
qint64 FloorHour(qint64 ms)
{
    return ms >= 0 ? ms / kHourMs : (ms - kHourMs + 1) / kHourMs;
}

// Where the records of [fromMs, toMs) come from: the summaries of the hours
// [fromHour, toHour), before the first whole hour that single visits still
// cover, and the single visits from visitsFromMs on, so that nothing counts twice.
struct Sources {
    qint64 fromHour = 0;
    qint64 toHour = 0;
    qint64 visitsFromMs = 0;
};

Sources SourcesOf(const StatsDatabase& database, const QString& url, qint64 fromMs, qint64 toMs)
{
    // Without single visits the first single hour lies past toMs, which leaves that range empty.
    // Otherwise the oldest visit is rounded up to a whole hour: with the oldest at 10:20,
    // summaries serve up to and including hour 10, and single visits count from 11:00.
    const std::optional<qint64> oldest = database.OldestVisitMs(url);
    // Single visits that reach back to the start of the period cover it alone.
    const qint64 firstSingleHour = !oldest          ? FloorHour(toMs) + 1
                                   : *oldest <= fromMs ? FloorHour(fromMs)
                                                      : FloorHour(*oldest + kHourMs - 1);
    // A summary cannot be divided, so the hour that holds fromMs is taken whole when summaries
    // cover it.
    return {FloorHour(fromMs), std::min(firstSingleHour, FloorHour(toMs) + 1), std::max(fromMs, firstSingleHour * kHourMs)};
}

} // namespace

const std::vector<PeriodInfo>& AllPeriods()
{
    // Keep the order of the enumerators: InfoOf uses the enumerator's value as the index here.
    static const std::vector<PeriodInfo> periods = {
        {StatsPeriod::Day, QStringLiteral("24h"), QStringLiteral("24 hours"), kDayMs, 10 * kMinuteMs},
        {StatsPeriod::Week, QStringLiteral("7d"), QStringLiteral("7 days"), 7 * kDayMs, kHourMs},
        {StatsPeriod::Month, QStringLiteral("30d"), QStringLiteral("30 days"), 30 * kDayMs, 6 * kHourMs},
        {StatsPeriod::Year, QStringLiteral("365d"), QStringLiteral("365 days"), 365 * kDayMs, kDayMs},
    };
    return periods;
}

const PeriodInfo& InfoOf(StatsPeriod period)
{
    return AllPeriods()[static_cast<size_t>(period)];
}

std::optional<StatsPeriod> PeriodFromKey(const QString& key)
{
    for (const PeriodInfo& info : AllPeriods()) {
        if (info.key == key)
            return info.period;
    }
    return std::nullopt;
}

qint64 PeriodStartMs(StatsPeriod period, qint64 nowMs)
{
    // With nowMs at 86400000 a day starts at 1, and 1 to 86400000 inclusive is exactly 24 hours.
    return nowMs - InfoOf(period).ms + 1;
}

std::optional<double> Figures::Uptime() const
{
    if (visits == 0)
        return std::nullopt;
    return 100.0 * static_cast<double>(visits - failures) / static_cast<double>(visits);
}

QString UptimeText(const Figures& figures)
{
    // For 99999 answered of 100000, 99.999 becomes 9999.9 hundredths, is floored to 9999 and shown
    // as 99.99 %. The tiny addition keeps a value that floating point left just under a whole
    // hundredth from losing one.
    const std::optional<double> uptime = figures.Uptime();
    if (!uptime)
        return QStringLiteral("no visits");
    // Rounded down: one failure in a hundred thousand visits is not 100.00 %.
    const double hundredths = std::floor(*uptime * 100.0 + 1e-9) / 100.0;
    return QStringLiteral("%1 %").arg(hundredths, 0, 'f', 2);
}

Figures FiguresFor(const StatsDatabase& database, const QString& url, StatsPeriod period, qint64 nowMs)
{
    const qint64 fromMs = PeriodStartMs(period, nowMs);
    const Sources sources = SourcesOf(database, url, fromMs, nowMs + 1);
    Tally tally;
    if (const std::optional<HourRecord> hours = database.SumOfHours(url, sources.fromHour, sources.toHour))
        tally.Add(*hours);
    for (const VisitRecord& visit : database.Visits(url, sources.visitsFromMs, nowMs + 1))
        tally.Add(visit);
    return {tally.visits, tally.failures, tally.Average(), tally.P95(),
            database.OutageCount(url, fromMs, nowMs + 1)};
}

JobStats StatsFor(const StatsDatabase& database, const QString& url, StatsPeriod period, qint64 nowMs)
{
    const PeriodInfo& info = InfoOf(period);
    const qint64 fromMs = PeriodStartMs(period, nowMs);
    const qint64 count = info.ms / info.pointMs;
    // Each record is added both here and to its point, since the period's percentile cannot be
    // worked out from the percentiles of the points.
    Tally all;
    std::vector<Tally> points(static_cast<size_t>(count));
    const auto add = [&](qint64 startMs, const auto& record) {
        all.Add(record);
        // An hour's summary goes whole into the point that holds its start. The clamp keeps the
        // index in range: an hour starting exactly at nowMs + 1 would give 144 in a day's 144
        // points.
        points[static_cast<size_t>(std::clamp((startMs - fromMs) / info.pointMs, qint64{0}, count - 1))].Add(record);
    };
    const Sources sources = SourcesOf(database, url, fromMs, nowMs + 1);
    // An hour that began before the period is moved up to fromMs, so it lands in the first point.
    database.ForEachHour(url, sources.fromHour, sources.toHour,
                         [&](const HourRecord& hour) { add(std::max(fromMs, hour.hour * kHourMs), hour); });
    for (const VisitRecord& visit : database.Visits(url, sources.visitsFromMs, nowMs + 1))
        add(visit.startMs, visit);
    JobStats stats;
    stats.outages = database.Outages(url, fromMs, nowMs + 1);
    stats.figures = {all.visits, all.failures, all.Average(), all.P95(), static_cast<qint64>(stats.outages.size())};
    stats.points.reserve(points.size());
    for (qint64 i = 0; i < count; ++i) {
        const Tally& point = points[static_cast<size_t>(i)];
        stats.points.push_back({fromMs + i * info.pointMs, point.visits, point.failures, point.Average(), point.P95()});
    }
    return stats;
}
