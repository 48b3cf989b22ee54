#include "app/frmMain.h"

#include "desktop/JobHealthMonitor.h"
#include "desktop/frmLog.h"
#include "editor/Readout.h"
#include "net/Inet.h"
#include "scheduler/MinuteTick.h"
#include "scheduler/RandomInterval.h"
#include "scheduler/VisitOutcome.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QListWidget>

namespace {

// Set on a job's row while a visit of the job waits in the queue.
constexpr int kVisitQueuedRole = Qt::UserRole + 1;

} // namespace

void frmMain::SetUpScheduler()
{
    // Precise timers: a coarse one may drift by up to 5% of its interval.
    Timer1.setObjectName(QStringLiteral("Timer1"));
    Timer1.setTimerType(Qt::PreciseTimer);
    Timer1.setInterval(60000);
    // Queued, so the tick runs outside the timer's own event: Timer1 can then
    // fire again while an earlier tick waits for its visits.
    connect(&Timer1, &QTimer::timeout, this, &frmMain::Timer1_Timer, Qt::QueuedConnection);
    Timer1.start();

    // The visit time-out: a single shot, which switches itself off.
    Timer2.setObjectName(QStringLiteral("Timer2"));
    Timer2.setTimerType(Qt::PreciseTimer);
    Timer2.setSingleShot(true);
    Timer2.setInterval(context.visitTimeoutMs);

    Inet1 = new Inet(this);
    Inet1->setObjectName(QStringLiteral("Inet1"));
    connect(Inet1, &Inet::StateChanged, this, &frmMain::Inet1_StateChanged);
    // A transfer that outlived its visit's wait is forgotten once it is over.
    connect(Inet1, &Inet::FetchEnded, this, [this](quint64 fetch) { lateVisits.remove(fetch); });

    // Once the window is unloaded nothing of the scheduler touches it again.
    connect(this, &frmMain::Unloaded, this, [this] {
        Timer1.stop();
        Timer2.stop();
        disconnect(Inet1, nullptr, this, nullptr);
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
    const QList<int> due = MinuteTick(Jobs, iAdTicks, *context.random, [this] { RefreshBanner(); });

    // The readout of the selected job shows its countdown after this tick.
    if (const int row = SoleSelectedRow(); Jobs.HasJobs() && Jobs.HasSlot(row))
        Label4->setText(CountdownReadout(Jobs.Slot(row).random));

    for (int slot : due)
        QueueVisit(slot);
    VisitPhase();
}

void frmMain::VisitNow()
{
    if (!Jobs.HasJobs())
        return;
    for (const int row : SelectedRows()) {
        if (Jobs.HasSlot(row))
            QueueVisit(row);
    }
    VisitPhase();
}

// The job's row is marked while its visit waits in the queue, so that a job
// is queued at most once however far the visits fall behind.
void frmMain::QueueVisit(int slot)
{
    const QPersistentModelIndex job(List1->model()->index(slot, 0));
    if (job.data(kVisitQueuedRole).toBool())
        return;
    List1->model()->setData(job, true, kVisitQueuedRole);
    visitQueue.append({Jobs.Slot(slot).url, job});
}

void frmMain::VisitPhase()
{
    // A phase that is waiting already visits the queue in turn; Timer2 serves one
    // wait at a time. Once the window is unloaded nothing is visited.
    if (bVisiting || bUnloaded)
        return;
    bVisiting = true;
    Timer2.stop();
    while (!visitQueue.isEmpty()) {
        // A job deleted meanwhile is still visited, with the url collected; its row is gone.
        const QueuedVisit visit = visitQueue.takeFirst();
        List1->model()->setData(visit.job, QVariant(), kVisitQueuedRole);
        Timer2.start();
        const QDateTime startedUtc = context.clock->Now().toUTC();
        const VisitOutcome outcome = Visit(visit.url);
        if (bUnloaded)
            break; // shut down during the wait: the rest is not visited
        Log()->AppendLog(VisitEntry(visit.url, outcome, Timer2.interval()));
        health->RecordVisit(visit.url, visit.job, startedUtc, outcome, Timer2.interval());
        Timer2.stop();
    }
    visitQueue.clear();
    if (!bUnloaded)
        health->EndVisits();
    bVisiting = false;
}

// Fetches the url and runs the event loop until the transfer is over, Timer2
// has fired or the window is unloaded. A transfer that outlives the wait goes
// on in the background, and its error entry will name its url.
VisitOutcome frmMain::Visit(const QString& url)
{
    QElapsedTimer sinceStart;
    sinceStart.start();
    const quint64 fetch = Inet1->Fetch(url);
    qint64 elapsedMs = sinceStart.elapsed();
    if (!Inet1->StillExecuting()) {
        // The fetch failed at once (no web address): its error, which waits in
        // the event queue, is logged now, before the visit, like every other.
        QCoreApplication::sendPostedEvents(Inet1, QEvent::MetaCall);
    } else {
        QEventLoop loop;
        connect(Inet1, &Inet::TransferFinished, &loop, [&] {
            elapsedMs = sinceStart.elapsed();
            loop.quit();
        });
        connect(&Timer2, &QTimer::timeout, &loop, &QEventLoop::quit);
        connect(this, &frmMain::Unloaded, &loop, &QEventLoop::quit);
        loop.exec();
    }
    if (Inet1->StillExecuting()) {
        lateVisits.insert(fetch, url);
        return {}; // no reply within the wait
    }
    return VisitOutcomeOf(Inet1->LastOutcome(), elapsedMs);
}

void frmMain::Inet1_StateChanged(qint16 state)
{
    if (state != Inet::kErrorState)
        return;
    const auto late = lateVisits.constFind(Inet1->ResponseFetch());
    Log()->AppendLog(ErrorEntry(Inet1->ResponseCode(), Inet1->ResponseText(),
                                late == lateVisits.cend() ? std::nullopt : std::optional(*late)));
}
