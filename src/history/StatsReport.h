#pragma once

#include "history/StatsQueries.h"

#include <QString>

#include <vector>

// The statistics as text: the report of every job for `tolvar --report`, and
// the visits of one job that the statistics window exports.

struct ReportRow {
    QString url; // as the database knows the job (StatsDatabase::JobKey)
    Figures figures;
};
struct Report {
    std::vector<ReportRow> rows;
    // The first read that failed, of any job, and that job's URL.
    StatsDatabase::Status read;
    QString failedUrl;
};
// Every job with figures: those of `jobOrder` (the job list's URLs) in its
// order, then the jobs no longer in it in URL order. All read as one snapshot.
Report ReportRows(const StatsDatabase& database, const QStringList& jobOrder, StatsPeriod period, qint64 nowMs);

// A table for people: URL (password as "***"), uptime, visits, average and p95
// of the answered visits ("-" without one), outages, and "failing" for a job
// whose outage has not ended.
QString ReportTable(const std::vector<ReportRow>& rows, StatsPeriod period, qint64 nowMs);
// The same as comma-separated values with a header line, without a byte order
// mark (for scripts); times in milliseconds, empty without an answered visit.
QString ReportCsv(const std::vector<ReportRow>& rows);

// Every recorded visit of [fromMs, toMs): start (ISO 8601, UTC), URL with its
// password as "***", "answered" or "failed", the status or error, milliseconds.
QString VisitsCsv(const StatsDatabase& database, const QString& url, qint64 fromMs, qint64 toMs);

// "200", "error 3", "no reply": what a visit's outcome was, in a word or two.
QString OutcomeCode(VisitOutcome::Kind kind, qint32 code);
