#include "app/frmMain.h"

#include "desktop/JobHealthMonitor.h"
#include "desktop/frmLog.h"
#include "editor/Readout.h"
#include "net/Inet.h"
#include "scheduler/MinuteTick.h"
#include "scheduler/RandomInterval.h"
#include "scheduler/VisitOutcome.h"

#include <QLabel>
#include <QListWidget>

namespace {

// Set on a job's row from the moment its visit is queued until it ends.
constexpr int kVisitPendingRole = Qt::UserRole + 1;

} // namespace

void frmMain::SetUpScheduler()
{
    // A precise timer: a coarse one may drift by up to 5% of its interval.
    Timer1.setObjectName(QStringLiteral("Timer1"));
    Timer1.setTimerType(Qt::PreciseTimer);
    Timer1.setInterval(60000);
    connect(&Timer1, &QTimer::timeout, this, &frmMain::Timer1_Timer);
    Timer1.start();

    Inet1 = new Inet(this);
    Inet1->setObjectName(QStringLiteral("Inet1"));
    connect(Inet1, &Inet::StateChanged, this, &frmMain::Inet1_StateChanged);
    connect(Inet1, &Inet::FetchEnded, this, [this](quint64 fetch, const TransferOutcome& transfer, qint64 elapsedMs) {
        // A transfer that outlived its visit's wait is forgotten once it is over.
        if (!lateVisits.remove(fetch))
            EndVisit(fetch, VisitOutcomeOf(transfer, elapsedMs));
    });

    // Once the window is unloaded the visits under way end, unlogged, and
    // nothing of the scheduler touches the window again.
    connect(this, &frmMain::Unloaded, this, [this] {
        Timer1.stop();
        disconnect(Inet1, nullptr, this, nullptr);
        Inet1->EndFetches();
        for (const RunningVisit& running : std::as_const(runningVisits))
            delete running.wait;
        runningVisits.clear();
        waitingVisits.clear();
        lateVisits.clear();
    });
}

qint32 frmMain::RandomInterval(qint16 lower, qint16 upper)
{
    return ::RandomInterval(lower, upper, *context.random);
}

qint16 frmMain::DrawCountdown(qint16 lower, qint16 upper)
{
    // Any pair of 16-bit bounds draws a value between them, so it fits.
    return static_cast<qint16>(RandomInterval(lower, upper));
}

void frmMain::Timer1_Timer()
{
    if (bUnloaded)
        return;
    const QList<int> due = MinuteTick(Jobs, iAdTicks, *context.random, [this] { RefreshBanner(); });

    // The readout of the selected job shows its countdown after this tick.
    if (const int row = List1->currentRow(); Jobs.HasJobs() && Jobs.HasSlot(row))
        Label4->setText(CountdownReadout(Jobs.Slot(row).random));

    QueueVisits(due);
}

void frmMain::VisitNow()
{
    if (const int row = List1->currentRow(); !bUnloaded && Jobs.HasJobs() && Jobs.HasSlot(row))
        QueueVisits({row});
}

// The visits of one tick (or one Visit Now) share a count of those not yet
// over, so that their outcomes are told together when the last one ends. A
// job whose visit waits or runs already is left out.
void frmMain::QueueVisits(const QList<int>& due)
{
    auto left = std::make_shared<int>(0);
    for (int slot : due) {
        const QPersistentModelIndex job(List1->model()->index(slot, 0));
        if (job.data(kVisitPendingRole).toBool())
            continue;
        List1->model()->setData(job, true, kVisitPendingRole);
        const QString url = Jobs.Slot(slot).url;
        waitingVisits.append({url, job, VisitHost(url), left});
        ++*left;
    }
    StartVisits();
}

// Starts the waiting visits that the limits let through, in list order.
void frmMain::StartVisits()
{
    for (qsizetype i = 0; i < waitingVisits.size() && visitLimits.AnyMayStart();) {
        if (visitLimits.MayStart(waitingVisits[i].host))
            StartVisit(waitingVisits.takeAt(i));
        else
            ++i;
    }
}

// A job deleted meanwhile is still visited, with the url collected; its row is gone.
void frmMain::StartVisit(Visit visit)
{
    visitLimits.Started(visit.host);
    RunningVisit running{std::move(visit), context.clock->Now().toUTC(), new QTimer(this)};
    const quint64 fetch = Inet1->Fetch(running.visit.url);
    running.wait->setTimerType(Qt::PreciseTimer);
    running.wait->setSingleShot(true);
    connect(running.wait, &QTimer::timeout, this, [this, fetch] {
        // A transfer that ended in time but is not yet told (this thread was
        // busy, with a banner fetch say) ends its visit with its outcome.
        Inet1->TellEndedFetches();
        EndVisit(fetch, VisitOutcome{});
    });
    running.wait->start(context.visitTimeoutMs);
    runningVisits.insert(fetch, std::move(running));
}

// The visit of `fetch` ends with its transfer's outcome, or with no reply
// when its wait ran out; the transfer then goes on in the background, and its
// error entry will name its url.
void frmMain::EndVisit(quint64 fetch, const VisitOutcome& outcome)
{
    const auto found = runningVisits.find(fetch);
    if (found == runningVisits.end())
        return;
    const RunningVisit running = std::move(*found);
    runningVisits.erase(found);
    // Later: its timeout may be what ends the visit.
    running.wait->stop();
    running.wait->deleteLater();
    const Visit& visit = running.visit;
    if (outcome.kind == VisitOutcome::Kind::NoReply)
        lateVisits.insert(fetch, visit.url);
    visitLimits.Ended(visit.host);
    List1->model()->setData(visit.job, QVariant(), kVisitPendingRole);
    Log()->AppendLog(VisitEntry(visit.url, outcome, context.visitTimeoutMs));
    health->RecordVisit(visit.url, visit.job, running.startedUtc, outcome, context.visitTimeoutMs);
    if (--*visit.left == 0) {
        health->EndVisits();
        emit VisitsEnded();
    }
    StartVisits();
}

void frmMain::Inet1_StateChanged(qint16 state)
{
    if (state != Inet::kErrorState)
        return;
    const auto late = lateVisits.constFind(Inet1->ResponseFetch());
    Log()->AppendLog(ErrorEntry(Inet1->ResponseCode(), Inet1->ResponseText(),
                                late == lateVisits.cend() ? std::nullopt : std::optional(*late)));
}
