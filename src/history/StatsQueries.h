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
// as up nor as down: the uptime is the share of the visits made that were
// answered. The times are those of the answered visits alone, none without one.
struct Figures {
    qint64 visits = 0;
    qint64 failures = 0;
    std::optional<qint64> averageMs;
    std::optional<qint64> p95Ms;
    qint64 outages = 0;      // outages that overlap the period
    bool failingNow = false; // the newest outage has not ended
    // The first read that failed, if one did: the figures are then incomplete.
    StatsDatabase::Status read;
    qint64 Answered() const { return visits - failures; }
    // Percent answered, none without visits.
    std::optional<double> Uptime() const;
};

// "99.95 %", rounded down so that any failure shows; "no visits" without any.
QString UptimeText(const Figures& figures);

// "1 visit", "2 visits".
QString VisitsText(qint64 visits);

// What the window and the tooltip show for a read that failed: "busy, try
// again" while another connection holds the database, else why.
QString ReadProblemText(const StatsDatabase::Status& status);

// One point of the chart: the visits that started in [startMs, startMs + span).
struct ChartPoint {
    qint64 startMs = 0;
    qint64 visits = 0;
    qint64 failures = 0;
    std::optional<qint64> averageMs; // none without an answered visit
    std::optional<qint64> p95Ms;
};

struct JobStats {
    Figures figures;
    // One per span of the period, oldest first, empty ones included. The first
    // starts on the grid line at or before the period's start (every span from
    // the epoch, an hour at most, so an hour's summary lies within one point),
    // the last holds now.
    std::vector<ChartPoint> points;
    std::vector<OutageRecord> outages;
};

// Reads a job's figures for the period that ends at nowMs: single visits where
// the database still has them, the hours' summaries before that. Where only
// single visits count, the 95th percentile is exact; summaries give it within
// their spread's error.
Figures FiguresFor(const StatsDatabase& database, const QString& url, StatsPeriod period, qint64 nowMs);
JobStats StatsFor(const StatsDatabase& database, const QString& url, StatsPeriod period, qint64 nowMs);
