#include "desktop/StatsCommands.h"

#include "app/frmMain.h"
#include "desktop/JobHealthMonitor.h"
#include "desktop/frmStats.h"

#include <QAction>
#include <QHelpEvent>
#include <QListWidget>
#include <QMenu>
#include <QToolTip>

namespace {

// Adds the uptime to the tooltip of the row under the pointer, read when it is asked for.
class UptimeTips final : public QObject {
public:
    explicit UptimeTips(frmMain& form_) : QObject(form_.List1->viewport()), form(form_) {}

    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() != QEvent::ToolTip)
            return false;
        const auto* help = static_cast<QHelpEvent*>(event);
        const QModelIndex index = form.List1->indexAt(help->pos());
        const QString uptime = index.isValid() ? UptimeTip(form, index.row()) : QString();
        if (uptime.isEmpty())
            return false;
        const QString tip = index.data(Qt::ToolTipRole).toString();
        QToolTip::showText(help->globalPos(), tip.isEmpty() ? uptime : tip + QLatin1Char('\n') + uptime,
                           form.List1->viewport(), form.List1->visualRect(index));
        return true;
    }

private:
    frmMain& form;
};

} // namespace

void SetUpStatistics(frmMain& form)
{
    auto* mnuStatistics = new QAction(QStringLiteral("&Statistics..."), form.JobMenu);
    mnuStatistics->setObjectName(QStringLiteral("mnuStatistics"));
    form.JobMenu->insertAction(form.mnuDelete, mnuStatistics);
    QObject::connect(form.JobMenu, &QMenu::aboutToShow, mnuStatistics,
                     [&form, mnuStatistics] { mnuStatistics->setEnabled(form.List1->currentRow() >= 0); });
    QObject::connect(mnuStatistics, &QAction::triggered, &form, [&form] { OpenStatistics(form, form.List1->currentRow()); });
    QObject::connect(form.List1, &QListWidget::itemDoubleClicked, &form,
                     [&form](QListWidgetItem* item) { OpenStatistics(form, form.List1->row(item)); });
    form.List1->viewport()->installEventFilter(new UptimeTips(form));
}

frmStats* OpenStatistics(frmMain& form, int row)
{
    if (!form.Jobs.HasSlot(row) || row >= form.List1->count())
        return nullptr;
    const QString url = form.Jobs.Slot(row).url;
    for (frmStats* open : form.findChildren<frmStats*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (open->Url() == url) {
            open->raise();
            open->activateWindow();
            return open;
        }
    }
    auto* window = new frmStats(url, form.Context().StatsFilePath(), *form.Context().clock, form.Health()->Stats(),
                                form.Context().visitTimeoutMs, &form);
    window->show();
    return window;
}

QString UptimeTip(const frmMain& form, int row)
{
    if (!form.Jobs.HasSlot(row))
        return {};
    // A connection of its own for each tip: the pointer rests a while before one shows.
    StatsDatabase database(form.Context().StatsFilePath(), StatsDatabase::Mode::ReadOnly);
    database.Open();
    const Figures figures = FiguresFor(database, form.Jobs.Slot(row).url, StatsPeriod::Day,
                                       form.Context().clock->Now().toMSecsSinceEpoch());
    return figures.visits > 0 ? QStringLiteral("Uptime, last 24 hours: %1 of %2 visits").arg(UptimeText(figures)).arg(figures.visits)
                              : QStringLiteral("Uptime, last 24 hours: no visits");
}
