#pragma once

#include "history/StatsDatabase.h"

#include <QDateTime>
#include <QTimeZone>

// Visits for the statistics tests, at times given from a fixed "now".
namespace statstest {

inline const qint64 kNowMs = QDateTime(QDate(2026, 12, 16), QTime(14, 30, 5), Qt::UTC).toMSecsSinceEpoch();
constexpr qint64 kMinute = 60 * 1000;
constexpr qint64 kHour = 60 * kMinute;
constexpr qint64 kDay = 24 * kHour;

inline VisitRecord Answered(const QString& url, qint64 startMs, qint64 ms = 100, qint32 status = 200)
{
    return {url, startMs, ms, false, VisitOutcome::Kind::Reply, status, QStringLiteral("OK")};
}

inline VisitRecord Failed(const QString& url, qint64 startMs, qint64 ms = 5, qint32 code = 3)
{
    return {url, startMs, ms, true, VisitOutcome::Kind::Failure, code, QStringLiteral("Connection refused")};
}

} // namespace statstest

namespace statstest {

// A year of visits every ten minutes up to now, written as the writer writes
// them: a slow hour every day, and one outage of two failed visits a week.
inline void FillYear(StatsDatabase& database, const QString& url)
{
    std::vector<VisitRecord> batch;
    for (qint64 at = kNowMs - 365 * kDay; at <= kNowMs; at += 10 * kMinute) {
        const qint64 week = (at - (kNowMs - 365 * kDay)) / kMinute % (7 * 24 * 60);
        const bool failed = week >= 3000 && week < 3020;
        const qint64 ms = failed ? 30000 : (at / kHour % 24 == 12 ? 900 : 120 + at / kMinute % 60);
        batch.push_back(failed ? Failed(url, at, ms) : Answered(url, at, ms));
        if (batch.size() == 144) {
            database.Record(batch);
            batch.clear();
            // A day a run of Tolvar: within a run ageing goes no further than
            // the time really passed.
            database.Close();
            database.Open();
        }
    }
    database.Record(batch);
}

} // namespace statstest
