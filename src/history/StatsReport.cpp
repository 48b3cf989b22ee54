/*
 * Puts the statistics into text, either for people or for scripts. ReportRows gathers and sorts
 * one row per job, and ReportTable and ReportCsv lay out those rows without touching the database
 * again. VisitsCsv stands apart and reads the single visits of one job itself. URLs pass through
 * UrlForDisplay before they are printed, while the database is asked with the URL as it stands.
 */
#include "history/StatsReport.h"

#include "history/Csv.h"
#include "jobs/UrlText.h"

#include <QDateTime>
#include <QHash>

#include <algorithm>

namespace {

QString Milliseconds(const std::optional<qint64>& ms)
{
    return ms ? QString::number(*ms) : QString();
}

QString IsoUtc(qint64 ms)
{
    // The text keeps the milliseconds and ends in Z for UTC: 0 gives 1970-01-01T00:00:00.000Z.
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODateWithMs);
}

} // namespace

Report ReportRows(const StatsDatabase& database, const QStringList& jobOrder, StatsPeriod period, qint64 nowMs)
{
    // Every job's figures from one snapshot, and its first failed read.
    const StatsDatabase::ReadSnapshot snapshot(database);
    Report report;
    QStringList urls = database.Urls();
    // When the list of URLs itself could not be read, this status stays: the loop below replaces
    // only a good one, and failedUrl remains empty.
    report.read = database.LastReadStatus();
    // A job's place in the job list, after every listed job when it has none.
    // Built once: thousands of jobs are sorted by it.
    QHash<QString, qsizetype> listed;
    // A URL listed twice keeps its first place: A, B, A gives A 0 and B 1. Inserting again would
    // overwrite A's place and leave a gap in the numbering.
    for (const QString& url : jobOrder) {
        const QString key = StatsDatabase::JobKey(url);
        if (!listed.contains(key))
            listed.insert(key, listed.size());
    }
    const auto place = [&listed](const QString& key) { return listed.value(key, listed.size()); };
    // Unlisted jobs all share the place after the last listed one, so the sort must be stable to
    // keep them in the order Urls gave.
    std::stable_sort(urls.begin(), urls.end(), [&place](const QString& a, const QString& b) { return place(a) < place(b); });
    for (const QString& url : urls) {
        // The reference holds only until the next row is added, which may move the rows in memory.
        ReportRow& row = report.rows.emplace_back(ReportRow{url, FiguresFor(database, url, period, nowMs)});
        if (report.read && !row.figures.read) {
            report.read = row.figures.read;
            report.failedUrl = url;
        }
    }
    return report;
}

QString ReportTable(const std::vector<ReportRow>& rows, StatsPeriod period, qint64 nowMs)
{
    const QStringList header = {QStringLiteral("URL"), QStringLiteral("Uptime"), QStringLiteral("Visits"),
                                QStringLiteral("Average"), QStringLiteral("95th pct."), QStringLiteral("Outages"),
                                QStringLiteral("Now")};
    std::vector<QStringList> lines = {header};
    for (const ReportRow& row : rows) {
        const Figures& f = row.figures;
        const auto ms = [](const std::optional<qint64>& value) { return value ? QStringLiteral("%1 ms").arg(*value) : QStringLiteral("-"); };
        lines.push_back({UrlForDisplay(row.url), UptimeText(f), QString::number(f.visits), ms(f.averageMs), ms(f.p95Ms),
                         QString::number(f.outages), f.failingNow ? QStringLiteral("failing") : QString()});
    }
    // The heading is one of the lines measured, so a column is at least as wide as its title: a
    // count of 7 under "Visits" gets five spaces before it.
    std::vector<qsizetype> widths(header.size(), 0);
    for (const QStringList& line : lines) {
        for (qsizetype i = 0; i < line.size(); ++i)
            widths[i] = std::max(widths[i], line[i].size());
    }
    QString text = QStringLiteral("Tolvar statistics for the last %1, to %2 UTC\n\n")
                       .arg(InfoOf(period).label, QDateTime::fromMSecsSinceEpoch(nowMs, Qt::UTC).toString(QStringLiteral("yyyy-MM-dd HH:mm")));
    for (const QStringList& line : lines) {
        QString out = line[0].leftJustified(widths[0]);
        // The figures are right-aligned under their headings, the last column's words left-aligned.
        for (qsizetype i = 1; i + 1 < line.size(); ++i)
            out += QStringLiteral("  ") + line[i].rightJustified(widths[i]);
        out += QStringLiteral("  ") + line.last();
        // Trimming removes the spaces left at the end of a line whose last column is empty, as it
        // is for a job that is not failing.
        text += out.trimmed() + QLatin1Char('\n');
    }
    if (rows.empty())
        text += QStringLiteral("(no job has been visited yet)\n");
    return text;
}

QString ReportCsv(const std::vector<ReportRow>& rows)
{
    // The fields of each row below must follow the order of these names. The header is written
    // even when there are no rows.
    QString csv = CsvLine({QStringLiteral("url"), QStringLiteral("uptime_percent"), QStringLiteral("visits"),
                           QStringLiteral("failures"), QStringLiteral("average_ms"), QStringLiteral("p95_ms"),
                           QStringLiteral("outages"), QStringLiteral("failing_now")});
    for (const ReportRow& row : rows) {
        const Figures& f = row.figures;
        // Checked before the text is cut: "99.95 %" loses its last two characters and becomes
        // "99.95", but "no visits" must become an empty field. Going through UptimeText gives
        // scripts the same rounding down as the table.
        const std::optional<double> uptime = f.Uptime();
        csv += CsvLine({UrlForDisplay(row.url), uptime ? UptimeText(f).chopped(2) : QString(), QString::number(f.visits),
                        QString::number(f.failures), Milliseconds(f.averageMs), Milliseconds(f.p95Ms),
                        QString::number(f.outages), f.failingNow ? QStringLiteral("1") : QStringLiteral("0")});
    }
    return csv;
}

QString OutcomeCode(VisitOutcome::Kind kind, qint32 code)
{
    // With no default case, a compiler can warn when a new kind is not handled here.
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
    // Only the printed URL is changed; the query needs the original to find the job. Converting it
    // once also spares the work for each visit.
    const QString shown = UrlForDisplay(url);
    for (const VisitRecord& visit : database.Visits(url, fromMs, toMs)) {
        // Whether a visit failed and what came back are separate columns, so a reply marked as
        // failed still shows its status. For a visit without a reply, StatsWriter recorded the
        // full waiting time as the milliseconds.
        csv += CsvLine({IsoUtc(visit.startMs), shown, visit.failed ? QStringLiteral("failed") : QStringLiteral("answered"),
                        OutcomeCode(visit.kind, visit.code), QString::number(visit.elapsedMs)});
    }
    return csv;
}
