/*
 * Shows one job's recorded visits as uptimes, a summary, a chart and a table of outages, and
 * writes them out as CSV. The constructor builds the controls, then connects them, and ends with
 * the first Refresh. After that, a new choice of period or a recorded batch with this job's URL
 * runs Refresh again, which reads the figures anew and fills the labels, table and chart from
 * them. The uptime labels and the rows of the period box both follow the order of AllPeriods, so
 * an index means the same period in each. Refresh and ExportCsv both open the database if it is
 * not open yet.
 */
#include "desktop/frmStats.h"

#include "desktop/Accessibility.h"
#include "desktop/LogText.h"
#include "desktop/ResponseChart.h"
#include "history/StatsReport.h"
#include "history/StatsWriter.h"
#include "jobs/UrlText.h"
#include "platform/AtomicWrite.h"
#include "platform/MessageBox.h"
#include "platform/Services.h"

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QShortcut>
#include <QStyle>
#include <QTreeWidget>

namespace {

// "45 s", "12 min", "2 h 5 min", "3 d 4 h"
QString DurationText(qint64 ms)
{
    // Each step divides whole numbers and drops the rest, so nothing is rounded up: 7,500,000 ms
    // is 7500 s, then 125 min, shown as "2 h 5 min".
    const qint64 seconds = ms / 1000;
    if (seconds < 60)
        return QStringLiteral("%1 s").arg(seconds);
    const qint64 minutes = seconds / 60;
    if (minutes < 60)
        return QStringLiteral("%1 min").arg(minutes);
    const qint64 hours = minutes / 60;
    if (hours < 24)
        return minutes % 60 ? QStringLiteral("%1 h %2 min").arg(hours).arg(minutes % 60) : QStringLiteral("%1 h").arg(hours);
    // 76 hours give 3 days and a remainder of 4, "3 d 4 h"; an even 48 give "2 d". Minutes are
    // left out from a day on.
    return hours % 24 ? QStringLiteral("%1 d %2 h").arg(hours / 24).arg(hours % 24) : QStringLiteral("%1 d").arg(hours / 24);
}

// An outage's times as the job list's tooltip gives its start.
QString LocalTime(qint64 ms)
{
    return LogTimestamp(QDateTime::fromMSecsSinceEpoch(ms));
}

// When an outage ended, and how where it was not by an answer: the job went,
// or nothing watched it, so it ended at its last failure.
QString EndedText(const OutageRecord& outage)
{
    // Must stay ahead of the switch and the last return, which read endMs unchecked.
    if (!outage.endMs)
        return QStringLiteral("failing now");
    switch (outage.ended) {
    case OutageRecord::Ended::Answered: break;
    case OutageRecord::Ended::JobChanged: return LocalTime(*outage.endMs) + QStringLiteral(" (job deleted or changed)");
    case OutageRecord::Ended::NotWatched: return LocalTime(*outage.endMs) + QStringLiteral(" (not visited since)");
    }
    return LocalTime(*outage.endMs);
}

// The line under the period's choice: "Average 305 ms, 95th percentile 320 ms, 1 outage".
QString SummaryText(const Figures& figures)
{
    // A failed read is told before the visits are counted, or it could pass for a period without
    // visits.
    if (!figures.read)
        return ReadProblemText(figures.read);
    if (figures.visits == 0)
        return QStringLiteral("No visits in this period");
    const QString outages = figures.outages == 1 ? QStringLiteral("1 outage") : QStringLiteral("%1 outages").arg(figures.outages);
    // Without an average there were visits, but none was answered. p95Ms gets no check of its own
    // below, so it has to be set whenever averageMs is.
    if (!figures.averageMs)
        return QStringLiteral("No visit answered, %1").arg(outages);
    return QStringLiteral("Average %1, 95th percentile %2, %3")
        .arg(MillisecondsText(*figures.averageMs), MillisecondsText(*figures.p95Ms), outages);
}

// The width that the outages' table needs to show a row of common length
// whole: two times, a duration, a count and a failure such as a refused
// connection, each column with room for its cell's margins.
int OutageRowWidth(const QTreeWidget& table)
{
    const QFontMetrics metrics = table.fontMetrics();
    const QString time = LocalTime(QDateTime(QDate(2026, 12, 28), QTime(23, 58, 58)).toMSecsSinceEpoch());
    const QStringList sample{time, time, DurationText((23 * 60 + 59) * 60 * 1000), QStringLiteral("99"),
                             QStringLiteral("error 3: Connection refused")};
    // Starts with what the view takes for itself: its frame on both sides and a vertical scroll
    // bar, counted even while none shows. Each column then adds the wider of its sample and its
    // heading.
    int width = 2 * table.frameWidth() + table.style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    for (int column = 0; column < sample.size(); ++column)
        width += std::max(metrics.horizontalAdvance(sample[column]), metrics.horizontalAdvance(table.headerItem()->text(column)))
                 + 2 * metrics.averageCharWidth();
    return width;
}

} // namespace

frmStats::frmStats(const QString& url_, const QString& databasePath, const Clock& clock_, StatsWriter* writer,
                   int waitMs_, QWidget* parent)
    : QWidget(parent, Qt::Window)
    , url(url_)
    , clock(clock_)
    , waitMs(waitMs_)
    , database(std::make_unique<StatsDatabase>(databasePath, StatsDatabase::Mode::ReadOnly, StatsLimits{},
                                               StatsDatabase::kGuiLockWaitMs))
{
    setObjectName(QStringLiteral("frmStats"));
    setWindowTitle(QStringLiteral("Statistics - %1").arg(UrlForDisplay(url)));
    // Closing deletes the window, so a plain pointer to it must not be used after that. Its
    // connections end with it, and a later Recorded does not reach it.
    setAttribute(Qt::WA_DeleteOnClose);
    ReadAsWindow(this);

    auto* uptime = new QGroupBox(QStringLiteral("Uptime: visits answered"), this);
    auto* uptimeGrid = new QGridLayout(uptime);
    // The number of labels bounds the loop, so AllPeriods has to hold at least four entries.
    for (size_t i = 0; i < lblUptime.size(); ++i) {
        const PeriodInfo& info = AllPeriods()[i];
        auto* periodName = new QLabel(QStringLiteral("Last %1:").arg(info.label), uptime);
        uptimeGrid->addWidget(periodName, static_cast<int>(i), 0);
        lblUptime[i] = new QLabel(uptime);
        // A screen reader says which period a figure is for: the four often read alike.
        periodName->setBuddy(lblUptime[i]);
        lblUptime[i]->setObjectName(QStringLiteral("lblUptime") + info.key);
        lblUptime[i]->setTextInteractionFlags(Qt::TextSelectableByMouse);
        uptimeGrid->addWidget(lblUptime[i], static_cast<int>(i), 1);
    }
    uptimeGrid->setColumnStretch(1, 1);

    auto* periodLabel = new QLabel(QStringLiteral("&Period:"), this);
    cboPeriod = new QComboBox(this);
    cboPeriod->setObjectName(QStringLiteral("cboPeriod"));
    // Period() uses the row number as an index into AllPeriods, so the rows must keep its order,
    // with no others among them.
    for (const PeriodInfo& info : AllPeriods())
        cboPeriod->addItem(QStringLiteral("Last %1").arg(info.label));
    periodLabel->setBuddy(cboPeriod);
    lblSummary = new QLabel(this);
    lblSummary->setObjectName(QStringLiteral("lblSummary"));
    auto* periodRow = new QHBoxLayout;
    periodRow->addWidget(periodLabel);
    periodRow->addWidget(cboPeriod);
    periodRow->addSpacing(fontMetrics().averageCharWidth() * 2);
    periodRow->addWidget(lblSummary, 1);

    chart = new ResponseChart(this);
    chart->setObjectName(QStringLiteral("chart"));

    auto* outagesLabel = new QLabel(QStringLiteral("&Outages in the period:"), this);
    lstOutages = new QTreeWidget(this);
    lstOutages->setObjectName(QStringLiteral("lstOutages"));
    lstOutages->setAccessibleName(QStringLiteral("Outages"));
    lstOutages->setRootIsDecorated(false);
    lstOutages->setUniformRowHeights(true);
    lstOutages->setHeaderLabels({QStringLiteral("Started"), QStringLiteral("Ended"), QStringLiteral("Lasted"),
                                 QStringLiteral("Failed visits"), QStringLiteral("First failure")});
    // The columns follow their contents and cannot be dragged; the last one also takes the room
    // that is left.
    lstOutages->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    lstOutages->header()->setStretchLastSection(true);
    outagesLabel->setBuddy(lstOutages);

    cmdExport = new QPushButton(QStringLiteral("&Export CSV..."), this);
    cmdExport->setObjectName(QStringLiteral("cmdExport"));
    cmdClose = new QPushButton(QStringLiteral("&Close"), this);
    cmdClose->setObjectName(QStringLiteral("cmdClose"));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(cmdExport);
    buttons->addStretch(1);
    buttons->addWidget(cmdClose);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(uptime);
    layout->addLayout(periodRow);
    layout->addWidget(chart, 3);
    layout->addWidget(outagesLabel);
    layout->addWidget(lstOutages, 1);
    layout->addLayout(buttons);

    // The size that Qt gives a new window, wide enough that an outage's row shows whole.
    adjustSize();
    const QMargins margins = layout->contentsMargins();
    // This can only widen the window: a width that is already enough for a row is kept, and so is
    // the height.
    resize(std::max(width(), OutageRowWidth(*lstOutages) + margins.left() + margins.right()), height());

    // Connected after the rows were added: the first addItem moves the current index from -1 to 0,
    // and a Refresh at that point would use a table and a chart that did not exist yet.
    connect(cboPeriod, &QComboBox::currentIndexChanged, this, &frmStats::Refresh);
    connect(cmdExport, &QPushButton::clicked, this, &frmStats::cmdExport_Click);
    connect(cmdClose, &QPushButton::clicked, this, &QWidget::close);
    connect(new QShortcut(QKeySequence(Qt::Key_Escape), this), &QShortcut::activated, this, &QWidget::close);
    // Only a batch with a visit of this job reads the figures again.
    if (writer) {
        connect(writer, &StatsWriter::Recorded, this, [this](const QStringList& urls) {
            if (urls.contains(url))
                Refresh();
        });
    }
    Refresh();
}

frmStats::~frmStats() = default;

StatsPeriod frmStats::Period() const
{
    // With no row chosen currentIndex is -1, which max turns into 0, the first period; cast
    // directly, it would become a huge index.
    return AllPeriods()[static_cast<size_t>(std::max(0, cboPeriod->currentIndex()))].period;
}

void frmStats::Refresh()
{
    // A database made after the window opened is found on the next read; until
    // there is one, there are no visits.
    const StatsDatabase::Status opened = database->IsOpen() ? StatsDatabase::Status{} : database->Open();
    // Takes the place of the figures when the database did not open. If the database is missing,
    // read keeps its default and the window tells of no visits; another problem is copied in, and
    // its text shows instead.
    Figures unread;
    if (opened.problem != StatsDatabase::Problem::Missing)
        unread.read = opened;
    // One moment serves the uptimes, the chosen period and the length of an outage that still goes
    // on, so they agree with each other.
    const qint64 now = clock.Now().toMSecsSinceEpoch();
    // The uptimes and the chart of one state of the database.
    const StatsDatabase::ReadSnapshot snapshot(*database);
    for (size_t i = 0; i < lblUptime.size(); ++i) {
        const Figures figures = opened ? FiguresFor(*database, url, AllPeriods()[i].period, now) : unread;
        lblUptime[i]->setText(!figures.read          ? ReadProblemText(figures.read)
                              : figures.visits > 0 ? QStringLiteral("%1 of %2").arg(UptimeText(figures), VisitsText(figures.visits))
                                                   : UptimeText(figures));
    }
    const PeriodInfo& period = InfoOf(Period());
    JobStats stats = opened ? StatsFor(*database, url, period.period, now) : JobStats{unread, {}, {}};
    const QString summary = SummaryText(stats.figures);
    lblSummary->setText(summary);

    // This deletes the old items, so a pointer to a row does not outlive a Refresh.
    lstOutages->clear();
    QList<QTreeWidgetItem*> rows;
    // The chart's text alternative: the summary, then each outage in words.
    QString described = summary + QLatin1Char('.');
    // The newest first: what the user looks for.
    for (auto outage = stats.outages.rbegin(); outage != stats.outages.rend(); ++outage) {
        // An outage without an end is measured up to now, so its length grows from one Refresh to
        // the next.
        const qint64 end = outage->endMs.value_or(now);
        const QStringList cells{LocalTime(outage->startMs), EndedText(*outage),
                                DurationText(end - outage->startMs), QString::number(outage->failures),
                                OutcomeSummary(outage->first, waitMs)};
        rows.append(new QTreeWidgetItem(cells));
        described += (outage->endMs ? QStringLiteral(" Outage from %1 to %2").arg(cells[0], cells[1])
                                    : QStringLiteral(" Outage since %1, failing now").arg(cells[0]))
            + QStringLiteral(", %1, %2 failed: %3.").arg(cells[2], VisitsText(outage->failures), cells[4]);
    }
    lstOutages->addTopLevelItems(rows);
    chart->setAccessibleDescription(described);
    // This comes last because it moves the points and outages out of stats, and the loop above
    // still needs the outages. The final text is the problem's own when the read failed.
    chart->SetData(period, now, std::move(stats.points), std::move(stats.outages),
                   stats.figures.read ? QStringLiteral("No visits in this period") : summary);
}

bool frmStats::ExportCsv(const QString& path)
{
    // The period ends at the moment of the export, not at that of the last Refresh, so its start
    // may have moved on from what the window shows.
    const qint64 now = clock.Now().toMSecsSinceEpoch();
    const StatsDatabase::Status opened = database->IsOpen() ? StatsDatabase::Status{} : database->Open();
    const StatsDatabase::ReadSnapshot snapshot(*database);
    // A byte order mark, so that spreadsheets read the text as UTF-8.
    const QByteArray csv = "\xEF\xBB\xBF" + VisitsCsv(*database, url, PeriodStartMs(Period(), now), now + 1).toUtf8();
    // VisitsCsv returns only text, so whether its read worked is asked afterwards, before the file
    // is written. If the database did not open, that status is told instead; a missing one is a
    // failure here, though Refresh shows it as no visits.
    if (const StatsDatabase::Status read = opened ? database->LastReadStatus() : opened; !read) {
        platform::ShowMessage(QStringLiteral("The visits could not be exported: %1").arg(ReadProblemText(read)));
        return false;
    }
    if (const std::optional<QString> problem = platform::WriteFileAtomically(path, csv)) {
        platform::ShowMessage(QStringLiteral("The visits could not be exported to %1: %2").arg(QDir::toNativeSeparators(path), *problem));
        return false;
    }
    return true;
}

void frmStats::cmdExport_Click()
{
    const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Export CSV"),
                                                      QDir::homePath() + QStringLiteral("/tolvar-visits.csv"),
                                                      QStringLiteral("CSV files (*.csv);;All files (*)"));
    // The path is empty when the dialog was cancelled. The result of ExportCsv can be ignored,
    // since it shows its own message box on failure.
    if (!path.isEmpty())
        ExportCsv(path);
}
