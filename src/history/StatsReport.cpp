#include "history/StatsReport.h"

#include "history/Csv.h"
#include "jobs/UrlText.h"

#include <QDateTime>

#include <algorithm>

namespace {

QString Milliseconds(const Figures& figures, qint64 ms)
{
    return figures.visits > figures.failures ? QString::number(ms) : QString();
}

QString IsoUtc(qint64 ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODateWithMs);
}

} // namespace

std::vector<ReportRow> ReportRows(const StatsDatabase& database, StatsPeriod period, qint64 nowMs)
{
    std::vector<ReportRow> rows;
    for (const QString& url : database.Urls())
        rows.push_back({url, FiguresFor(database, url, period, nowMs)});
    return rows;
}

QString ReportTable(const std::vector<ReportRow>& rows, StatsPeriod period, qint64 nowMs)
{
    const QStringList header = {QStringLiteral("URL"), QStringLiteral("Uptime"), QStringLiteral("Visits"),
                                QStringLiteral("Average"), QStringLiteral("95th pct."), QStringLiteral("Outages")};
    std::vector<QStringList> lines = {header};
    for (const ReportRow& row : rows) {
        const Figures& f = row.figures;
        const auto ms = [&f](qint64 value) { return f.visits > 0 ? QStringLiteral("%1 ms").arg(value) : QStringLiteral("-"); };
        lines.push_back({UrlForDisplay(row.url), UptimeText(f), QString::number(f.visits), ms(f.averageMs), ms(f.p95Ms),
                         QString::number(f.outages)});
    }
    std::vector<qsizetype> widths(header.size(), 0);
    for (const QStringList& line : lines) {
        for (qsizetype i = 0; i < line.size(); ++i)
            widths[i] = std::max(widths[i], line[i].size());
    }
    QString text = QStringLiteral("Tolvar statistics for the last %1, to %2 UTC\n\n")
                       .arg(InfoOf(period).label, QDateTime::fromMSecsSinceEpoch(nowMs, Qt::UTC).toString(QStringLiteral("yyyy-MM-dd HH:mm")));
    for (const QStringList& line : lines) {
        QString out = line[0].leftJustified(widths[0]);
        // The figures are right-aligned under their headings.
        for (qsizetype i = 1; i < line.size(); ++i)
            out += QStringLiteral("  ") + line[i].rightJustified(widths[i]);
        text += out + QLatin1Char('\n');
    }
    if (rows.empty())
        text += QStringLiteral("(no job has been visited yet)\n");
    return text;
}

QString ReportCsv(const std::vector<ReportRow>& rows)
{
    QString csv = CsvLine({QStringLiteral("url"), QStringLiteral("uptime_percent"), QStringLiteral("visits"),
                           QStringLiteral("failures"), QStringLiteral("average_ms"), QStringLiteral("p95_ms"),
                           QStringLiteral("outages")});
    for (const ReportRow& row : rows) {
        const Figures& f = row.figures;
        const std::optional<double> uptime = f.Uptime();
        csv += CsvLine({UrlForDisplay(row.url), uptime ? UptimeText(f).chopped(2) : QString(), QString::number(f.visits),
                        QString::number(f.failures), Milliseconds(f, f.averageMs), Milliseconds(f, f.p95Ms),
                        QString::number(f.outages)});
    }
    return csv;
}

QString OutcomeCode(VisitOutcome::Kind kind, qint32 code)
{
    switch (kind) {
    case VisitOutcome::Kind::Reply: return QString::number(code);
    case VisitOutcome::Kind::Failure: return QStringLiteral("error %1").arg(code);
    case VisitOutcome::Kind::NoReply: break;
    }
    return QStringLiteral("no reply");
}

QString VisitsCsv(const StatsDatabase& database, const QString& url, qint64 fromMs, qint64 toMs)
{
    QString csv = CsvLine({QStringLiteral("start"), QStringLiteral("url"), QStringLiteral("outcome"),
                           QStringLiteral("status_or_error"), QStringLiteral("ms")});
    const QString shown = UrlForDisplay(url);
    for (const VisitRecord& visit : database.Visits(url, fromMs, toMs)) {
        csv += CsvLine({IsoUtc(visit.startMs), shown, visit.failed ? QStringLiteral("failed") : QStringLiteral("answered"),
                        OutcomeCode(visit.kind, visit.code), QString::number(visit.elapsedMs)});
    }
    return csv;
}
