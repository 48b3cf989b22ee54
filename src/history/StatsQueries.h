#pragma once

#include "history/StatsDatabase.h"

#include <optional>
#include <vector>

// The periods the figures are given for, ending now.
enum class StatsPeriod { Day, Week, Month, Year };

struct PeriodInfo {
    StatsPeriod period;
    QString key;    // "24h", "7d", "30d", "365d": the report's --period
    QString label;  // "24 hours", "7 days", ...
    qint64 ms;      // its length
    qint64 pointMs; // the span of one point of its chart
};
const PeriodInfo& InfoOf(StatsPeriod period);
const std::vector<PeriodInfo>& AllPeriods();
std::optional<StatsPeriod> PeriodFromKey(const QString& key);
// The first millisecond of the period that ends with nowMs: a day is
// (now - 24 h, now], so that a visit exactly a day old counts no more.
qint64 PeriodStartMs(StatsPeriod period, qint64 nowMs);

// A job's figures over a period. Times when Tolvar did not run count neither
// as up nor as down: the uptime is the share of the visits made that were answered.
struct Figures {
    qint64 visits = 0;
    qint64 failures = 0;
    qint64 averageMs = 0;
    qint64 p95Ms = 0;
    qint64 outages = 0; // outages that overlap the period
    // Percent answered, none without visits.
    std::optional<double> Uptime() const;
};

// "99.95 %", rounded down so that any failure shows; "no visits" without any.
QString UptimeText(const Figures& figures);

// One point of the chart: the visits that started in [startMs, startMs + span).
struct ChartPoint {
    qint64 startMs = 0;
    qint64 visits = 0;
    qint64 failures = 0;
    qint64 averageMs = 0;
    qint64 p95Ms = 0;
};

struct JobStats {
    Figures figures;
    std::vector<ChartPoint> points; // one per span of the period, oldest first, empty ones included
    std::vector<OutageRecord> outages;
};

// Reads a job's figures for the period that ends at nowMs: single visits where
// the database still has them, the hours' summaries before that.
Figures FiguresFor(const StatsDatabase& database, const QString& url, StatsPeriod period, qint64 nowMs);
JobStats StatsFor(const StatsDatabase& database, const QString& url, StatsPeriod period, qint64 nowMs);
