/*
 * Answers a request for help or a statistics report on the command line and returns an exit
 * status. AsksForCommand tells whether there is such a request; RunCommand then parses the
 * arguments, opens the database read only, takes the job order from the job file and writes the
 * figures as a table or CSV. Results go to out and problems to err, so a redirected report holds
 * no error text.
 */
#include "app/CommandLine.h"

#include "history/StatsReport.h"
#include "jobs/JobFile.h"
#include "jobs/UrlText.h"

#include <QDir>
#include <QFile>
#include <QTextStream>

namespace {

const QString kReport = QStringLiteral("--report");
const QString kPeriod = QStringLiteral("--period");
const QString kCsv = QStringLiteral("--csv");

// The URLs of the job file in the job list's order; none when there is no file.
// Read only: a report never writes beside the job file.
QStringList JobOrder(const QString& jobFilePath)
{
    QFile file(jobFilePath);
    // A file that cannot be opened, for whatever reason, gives an empty order and no message.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    JobTable jobs;
    // ReadJobs wants a function that picks a countdown from a job's bounds. Only the URLs are used
    // here, so the lower bound will do and no random generator is needed.
    ReadJobs(ProfileFile::Parse(file.readAll()), jobs, [](qint16 lower, qint16) { return lower; });
    QStringList urls;
    for (const Job& job : jobs) {
        if (job.activated)
            urls.append(job.url);
    }
    return urls;
}

QString CouldNotRead(const QString& statsPath, const StatsDatabase::Status& status)
{
    // One arg() call with all three texts fills the places in a single pass, so a path that itself
    // holds %2 is not filled in again.
    return QStringLiteral("tolvar: the statistics database %1 could not be read (%2): %3\n")
        .arg(QDir::toNativeSeparators(statsPath), ProblemText(status.problem), status.reason);
}

} // namespace

bool AsksForCommand(const QStringList& arguments)
{
    return arguments.contains(kReport) || arguments.contains(QStringLiteral("--help"))
        || arguments.contains(QStringLiteral("-h"));
}

QString CommandLineHelp()
{
    return QStringLiteral(
        "Usage: tolvar [--report [--period 24h|7d|30d|365d] [--csv]]\n"
        "\n"
        "Without options Tolvar starts in the notification area and visits its jobs.\n"
        "\n"
        "  --report          print every job's uptime, visits, average and 95th percentile\n"
        "                    response times of the answered visits, outages and whether it\n"
        "                    fails now, in the job list's order, then exit; reads the\n"
        "                    statistics database alone, needs no display, and works while\n"
        "                    Tolvar runs\n"
        "  --period PERIOD   the report's period: 24h (the default), 7d, 30d or 365d\n"
        "  --csv             the report as comma-separated values\n"
        "  -h, --help        show this help and exit\n");
}

int RunCommand(const QStringList& arguments, const QString& statsPath, const QString& jobFilePath, qint64 nowMs,
               QTextStream& out, QTextStream& err)
{
    StatsPeriod period = StatsPeriod::Day;
    bool csv = false;
    bool report = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        // Arguments are taken from left to right: --report --help prints the help and returns 0,
        // while an unknown option before --help returns 2 first.
        if (argument == QStringLiteral("--help") || argument == QStringLiteral("-h")) {
            out << CommandLineHelp();
            return 0;
        }
        if (argument == kReport) {
            report = true;
        } else if (argument == kCsv) {
            csv = true;
        } else if (argument == kPeriod || argument.startsWith(kPeriod + QLatin1Char('='))) {
            // --period 7d takes the next argument and moves i past it; --period=7d drops 8 + 1
            // characters and leaves 7d. When --period comes last, value() gives an empty key where
            // an index would run past the end.
            const QString key = argument == kPeriod ? arguments.value(++i) : argument.mid(kPeriod.size() + 1);
            const std::optional<StatsPeriod> chosen = PeriodFromKey(key);
            if (!chosen) {
                err << QStringLiteral("tolvar: the period \"%1\" is none of 24h, 7d, 30d and 365d\n").arg(key);
                return 2;
            }
            period = *chosen;
        } else {
            err << QStringLiteral("tolvar: unknown option \"%1\"\n\n").arg(argument) << CommandLineHelp();
            return 2;
        }
    }
    if (!report) {
        err << CommandLineHelp();
        return 2;
    }
    StatsDatabase database(statsPath, StatsDatabase::Mode::ReadOnly);
    if (const StatsDatabase::Status status = database.Open(); !status) {
        if (status.problem == StatsDatabase::Problem::Missing)
            err << QStringLiteral("tolvar: no statistics yet: %1 does not exist or holds none. "
                                  "Tolvar records them as it visits its jobs.\n")
                       .arg(QDir::toNativeSeparators(statsPath));
        else
            err << CouldNotRead(statsPath, status);
        return 1;
    }
    const Report figures = ReportRows(database, JobOrder(jobFilePath), period, nowMs);
    // The figures are read in full before any are printed, so a failed read writes nothing to out.
    if (!figures.read) {
        err << CouldNotRead(statsPath, figures.read);
        if (!figures.failedUrl.isEmpty())
            err << QStringLiteral("tolvar: the figures of %1 were the first that could not be read\n").arg(UrlForDisplay(figures.failedUrl));
        return 1;
    }
    out << (csv ? ReportCsv(figures.rows) : ReportTable(figures.rows, period, nowMs));
    return 0;
}
