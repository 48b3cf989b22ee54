#pragma once

#include "history/StatsQueries.h"

#include <QString>

#include <vector>

// The statistics as text: the report of every job for `tolvar --report`, and
// the visits of one job that the statistics window exports.

struct ReportRow {
    QString url; // as typed
    Figures figures;
};
std::vector<ReportRow> ReportRows(const StatsDatabase& database, StatsPeriod period, qint64 nowMs);

// A table for people: URL (password as "***"), uptime, visits, average, p95, outages.
QString ReportTable(const std::vector<ReportRow>& rows, StatsPeriod period, qint64 nowMs);
// The same as comma-separated values with a header line; times in milliseconds.
QString ReportCsv(const std::vector<ReportRow>& rows);

// Every recorded visit of [fromMs, toMs): start (ISO 8601, UTC), URL with its
// password as "***", "answered" or "failed", the status or error, milliseconds.
QString VisitsCsv(const StatsDatabase& database, const QString& url, qint64 fromMs, qint64 toMs);

// "200", "error 3", "no reply": what a visit's outcome was, in a word or two.
QString OutcomeCode(VisitOutcome::Kind kind, qint32 code);
