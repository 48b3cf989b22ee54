#include "history/StatsQueries.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr qint64 kMinuteMs = 60 * 1000;
constexpr qint64 kHourMs = 60 * kMinuteMs;
constexpr qint64 kDayMs = 24 * kHourMs;

qint64 FloorDiv(qint64 value, qint64 divisor)
{
    return value >= 0 ? value / divisor : (value - divisor + 1) / divisor;
}

qint64 FloorHour(qint64 ms)
{
    return FloorDiv(ms, kHourMs);
}

// Visits, failures and times of some stretch of time, whatever they come from:
// summaries are counted in as the database sums them, single visits as an
// hour's summary counts them. The times of single visits are kept as well, so
// that without a summary the percentile is exact.
struct Tally : HourRecord {
    std::vector<qint64> times; // of the single answered visits
    bool summed = false;       // a summary's times are counted in

    void Add(const HourRecord& hour)
    {
        Merge(hour);
        summed = summed || hour.Answered() > 0;
    }
    void Add(const VisitRecord& visit)
    {
        HourRecord::Add(visit);
        if (!visit.failed)
            times.push_back(visit.elapsedMs);
    }
    std::optional<qint64> Average() const
    {
        if (Answered() == 0)
            return std::nullopt;
        return (sumMs + Answered() / 2) / Answered();
    }
    // By nearest rank: the time that 95 % of the answered visits do not exceed.
    std::optional<qint64> P95()
    {
        if (Answered() == 0)
            return std::nullopt;
        if (summed)
            return spread.Percentile(0.95, minMs, maxMs);
        const auto rank = static_cast<std::ptrdiff_t>((95 * times.size() + 99) / 100);
        std::nth_element(times.begin(), times.begin() + rank - 1, times.end());
        return times[static_cast<size_t>(rank - 1)];
    }
};

// Where the records of [fromMs, toMs) come from: the summaries of the hours
// [fromHour, toHour), before the first hour that single visits still hold
// whole, and the single visits from visitsFromMs on, so that nothing counts twice.
struct Sources {
    qint64 fromHour = 0;
    qint64 toHour = 0;
    qint64 visitsFromMs = 0;
};

Sources SourcesOf(const StatsDatabase& database, const QString& url, qint64 fromMs, qint64 toMs)
{
    const std::optional<qint64> oldest = database.OldestVisitMs(url);
    const qint64 endHour = FloorHour(toMs - 1) + 1;
    if (!oldest)
        return {FloorHour(fromMs), endHour, toMs};
    // Single visits that reach back to the start of the period cover it alone.
    if (*oldest <= fromMs)
        return {FloorHour(fromMs), FloorHour(fromMs), fromMs};
    // The oldest visit's hour is whole in single visits unless its summary
    // counts more visits than they are (the older ones aged out). Where it is,
    // each visit stays at its own time, also in a database younger than the period.
    qint64 firstSingleHour = FloorHour(*oldest);
    const std::optional<HourRecord> summary = database.SumOfHours(url, firstSingleHour, firstSingleHour + 1);
    const auto held = static_cast<qint64>(
        database.Visits(url, firstSingleHour * kHourMs, (firstSingleHour + 1) * kHourMs).size());
    if (summary && summary->visits > held)
        ++firstSingleHour;
    firstSingleHour = std::min(firstSingleHour, endHour);
    return {FloorHour(fromMs), firstSingleHour, std::max(fromMs, firstSingleHour * kHourMs)};
}

bool FailingAt(const StatsDatabase& database, const QString& url, qint64 nowMs)
{
    const std::vector<OutageRecord> current = database.Outages(url, nowMs, nowMs + 1);
    return std::any_of(current.begin(), current.end(), [](const OutageRecord& outage) { return !outage.endMs; });
}

// The first point's start: the grid line at or before the period's start.
qint64 FirstPointMs(const PeriodInfo& info, qint64 fromMs)
{
    const qint64 grid = std::min(info.pointMs, kHourMs);
    return FloorDiv(fromMs, grid) * grid;
}

} // namespace

const std::vector<PeriodInfo>& AllPeriods()
{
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
    const std::optional<double> uptime = figures.Uptime();
    if (!uptime)
        return QStringLiteral("no visits");
    // Rounded down: one failure in a hundred thousand visits is not 100.00 %.
    const double hundredths = std::floor(*uptime * 100.0 + 1e-9) / 100.0;
    return QStringLiteral("%1 %").arg(hundredths, 0, 'f', 2);
}

QString VisitsText(qint64 visits)
{
    return visits == 1 ? QStringLiteral("1 visit") : QStringLiteral("%1 visits").arg(visits);
}

QString ReadProblemText(const StatsDatabase::Status& status)
{
    if (status.problem == StatsDatabase::Problem::Locked)
        return QStringLiteral("The statistics are busy, try again");
    return QStringLiteral("The statistics could not be read: %1").arg(ProblemText(status.problem))
        + (status.reason.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(status.reason));
}

Figures FiguresFor(const StatsDatabase& database, const QString& url, StatsPeriod period, qint64 nowMs)
{
    // One snapshot: the writer's ageing between two reads cannot drop a visit from both.
    const StatsDatabase::ReadSnapshot snapshot(database);
    const qint64 fromMs = PeriodStartMs(period, nowMs);
    const Sources sources = SourcesOf(database, url, fromMs, nowMs + 1);
    Tally tally;
    if (const std::optional<HourRecord> hours = database.SumOfHours(url, sources.fromHour, sources.toHour))
        tally.Add(*hours);
    for (const VisitRecord& visit : database.Visits(url, sources.visitsFromMs, nowMs + 1))
        tally.Add(visit);
    Figures figures{tally.visits, tally.failures, tally.Average(), tally.P95(), database.OutageCount(url, fromMs, nowMs + 1)};
    figures.failingNow = figures.outages > 0 && FailingAt(database, url, nowMs);
    figures.read = database.LastReadStatus();
    return figures;
}

JobStats StatsFor(const StatsDatabase& database, const QString& url, StatsPeriod period, qint64 nowMs)
{
    const StatsDatabase::ReadSnapshot snapshot(database);
    const PeriodInfo& info = InfoOf(period);
    const qint64 fromMs = PeriodStartMs(period, nowMs);
    const qint64 firstMs = FirstPointMs(info, fromMs);
    const qint64 count = (nowMs - firstMs) / info.pointMs + 1;
    Tally all;
    std::vector<Tally> points(static_cast<size_t>(count));
    const auto add = [&](qint64 startMs, const auto& record) {
        all.Add(record);
        points[static_cast<size_t>(std::clamp((startMs - firstMs) / info.pointMs, qint64{0}, count - 1))].Add(record);
    };
    const Sources sources = SourcesOf(database, url, fromMs, nowMs + 1);
    database.ForEachHour(url, sources.fromHour, sources.toHour,
                         [&](const HourRecord& hour) { add(hour.hour * kHourMs, hour); });
    for (const VisitRecord& visit : database.Visits(url, sources.visitsFromMs, nowMs + 1))
        add(visit.startMs, visit);
    JobStats stats;
    stats.outages = database.Outages(url, fromMs, nowMs + 1);
    stats.figures = {all.visits, all.failures, all.Average(), all.P95(), static_cast<qint64>(stats.outages.size()),
                     !stats.outages.empty() && !stats.outages.back().endMs, database.LastReadStatus()};
    stats.points.reserve(points.size());
    for (qint64 i = 0; i < count; ++i) {
        Tally& point = points[static_cast<size_t>(i)];
        stats.points.push_back({firstMs + i * info.pointMs, point.visits, point.failures, point.Average(), point.P95()});
    }
    return stats;
}
