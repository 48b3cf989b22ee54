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
