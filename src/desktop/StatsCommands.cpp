/*
 * Adds a statistics action to the job menu, opens one statistics window per URL and extends the
 * job list's tooltips with the uptime. The constructor does the wiring; menu, double-click and
 * tooltips then reach Open or UptimeTip with a row number, which is turned into the job's URL.
 * Each tooltip for a job restarts a timer that closes the read-only database connection once it
 * runs out.
 */
#include "desktop/StatsCommands.h"

#include "desktop/JobHealthMonitor.h"
#include "desktop/frmStats.h"
#include "jobs/JobTable.h"
#include "platform/Services.h"

#include <QAction>
#include <QHelpEvent>
#include <QListWidget>
#include <QMenu>
#include <QToolTip>

namespace {

// How long the tooltips' connection stays open after the last tooltip.
constexpr int kTipConnectionIdleMs = 5000;

// Adds the uptime to the tooltip of the row under the pointer, read when it is asked for.
class UptimeTips final : public QObject {
public:
    UptimeTips(StatsCommands& commands_, QListWidget* list_)
        : QObject(list_->viewport())
        , commands(commands_)
        , list(list_)
    {
    }

    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() != QEvent::ToolTip)
            return false;
        const auto* help = static_cast<QHelpEvent*>(event);
        // The filter sits on the viewport, so pos() is already in the coordinates that indexAt
        // takes.
        const QModelIndex index = list->indexAt(help->pos());
        const QString uptime = index.isValid() ? commands.UptimeTip(index.row()) : QString();
        // Returning false lets the view handle the event and show the row's own tooltip, if any.
        if (uptime.isEmpty())
            return false;
        const QString tip = index.data(Qt::ToolTipRole).toString();
        QToolTip::showText(help->globalPos(), tip.isEmpty() ? uptime : tip + QLatin1Char('\n') + uptime, list->viewport(),
                           list->visualRect(index));
        // Handled here, so the view does not put its own tooltip in place of this one.
        return true;
    }

private:
    StatsCommands& commands;
    QListWidget* list;
};

} // namespace

StatsCommands::StatsCommands(StatsWiring wiring_, QObject* parent)
    : QObject(parent)
    , wiring(std::move(wiring_))
    , tipDatabase(std::make_unique<StatsDatabase>(wiring.databasePath, StatsDatabase::Mode::ReadOnly, StatsLimits{},
                                                  StatsDatabase::kGuiLockWaitMs))
{
    auto* mnuStatistics = new QAction(QStringLiteral("&Statistics..."), wiring.jobMenu);
    mnuStatistics->setObjectName(QStringLiteral("mnuStatistics"));
    wiring.jobMenu->insertAction(wiring.beforeAction, mnuStatistics);
    QListWidget* list = wiring.list;
    // Checked each time the menu opens, since the current row can change in between.
    connect(wiring.jobMenu, &QMenu::aboutToShow, mnuStatistics, [list, mnuStatistics] { mnuStatistics->setEnabled(list->currentRow() >= 0); });
    connect(mnuStatistics, &QAction::triggered, this, [this, list] { Open(list->currentRow()); });
    connect(list, &QListWidget::itemDoubleClicked, this, [this, list](QListWidgetItem* item) { Open(list->row(item)); });
    list->viewport()->installEventFilter(new UptimeTips(*this, list));
    tipIdle.setSingleShot(true);
    tipIdle.setInterval(kTipConnectionIdleMs);
    connect(&tipIdle, &QTimer::timeout, this, [this] { tipDatabase->Close(); });
}

// Defined here because unique_ptr needs the complete StatsDatabase to destroy it, and the header
// only declares it.
StatsCommands::~StatsCommands() = default;

frmStats* StatsCommands::Open(int row)
{
    if (!wiring.jobs.HasSlot(row) || row >= wiring.list->count())
        return nullptr;
    const QString url = wiring.jobs.Slot(row).url;
    // A QPointer turns null once its window is deleted; those go first, because the loop below
    // calls Url() on each one left.
    std::erase_if(windows, [](const QPointer<frmStats>& window) { return window.isNull(); });
    for (frmStats* open : windows) {
        // Windows are told apart by URL, so two rows with the same URL share one.
        if (open->Url() == url) {
            open->raise();
            open->activateWindow();
            return open;
        }
    }
    // The parent owns the window; the windows list only observes it.
    auto* window = new frmStats(url, wiring.databasePath, wiring.clock, wiring.health->Stats(), wiring.visitWaitMs,
                                wiring.windowParent);
    windows.emplace_back(window);
    window->show();
    return window;
}

QString StatsCommands::UptimeTip(int row)
{
    if (!wiring.jobs.HasSlot(row))
        return {};
    // A database made since the last tip is found on this one; until there is one, there are no visits.
    tipIdle.start();
    const StatsDatabase::Status opened = tipDatabase->IsOpen() ? StatsDatabase::Status{} : tipDatabase->Open();
    // Other problems become the tooltip's text, so the user sees why there are no figures.
    if (!opened && opened.problem != StatsDatabase::Problem::Missing)
        return ReadProblemText(opened);
    const Figures figures = opened ? FiguresFor(*tipDatabase, wiring.jobs.Slot(row).url, StatsPeriod::Day,
                                                wiring.clock.Now().toMSecsSinceEpoch())
                                   : Figures{};
    if (!figures.read)
        return ReadProblemText(figures.read);
    return figures.visits > 0 ? QStringLiteral("Uptime, last 24 hours: %1 of %2").arg(UptimeText(figures), VisitsText(figures.visits))
                              : QStringLiteral("Uptime, last 24 hours: no visits");
}

bool StatsCommands::TipConnectionOpen() const
{
    return tipDatabase->IsOpen();
}
