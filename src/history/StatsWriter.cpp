#include "history/StatsWriter.h"

#include <QDir>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <utility>

// What the writer's thread shares with its owner.
struct StatsWriter::Shared {
    Shared(const QString& path, StatsLimits limits) : database(path, StatsDatabase::Mode::ReadWrite, limits) {}

    std::mutex mutex;
    std::condition_variable wake;     // a visit came, or the owner goes
    std::condition_variable finished; // the thread has written what it could and ends
    std::deque<VisitRecord> queue;
    StatsWriter* owner = nullptr;     // null once the owner goes
    bool done = false;

    // Used by the thread alone.
    StatsDatabase database;
    StatsDatabase::Problem reported = StatsDatabase::Problem::None;
    bool newer = false; // a newer format is left alone for the rest of the run

    // Calls the owner in its own thread, while it lives (the mutex is held).
    template <typename Call>
    void Tell(Call call)
    {
        if (owner)
            QMetaObject::invokeMethod(owner, [target = owner, call] { call(target); }, Qt::QueuedConnection);
    }

    void Report(const StatsDatabase::Status& status)
    {
        if (status.problem == reported)
            return;
        reported = status.problem;
        if (status)
            return;
        QString reason = QStringLiteral("The statistics database %1 could not be used (%2): %3")
                             .arg(QDir::toNativeSeparators(database.Path()), ProblemText(status.problem), status.reason);
        if (status.problem == StatsDatabase::Problem::Newer)
            reason += QStringLiteral("; it is left as it is, and this run records no statistics");
        else
            reason += QStringLiteral("; visits go on, and recording resumes by itself");
        std::lock_guard lock(mutex);
        Tell([reason](StatsWriter* target) { emit target->Failed(reason); });
    }

    // Opens the database when it is not open, moving a damaged one aside.
    StatsDatabase::Status Open()
    {
        if (database.IsOpen())
            return {};
        StatsDatabase::Status status = database.Open();
        if (status.problem == StatsDatabase::Problem::Corrupt)
            status = MendOrStartAgain(status);
        newer = status.problem == StatsDatabase::Problem::Newer;
        return status;
    }

    // A damage that rebuilding the indexes mends keeps the file; any other
    // moves it aside.
    StatsDatabase::Status MendOrStartAgain(StatsDatabase::Status damaged)
    {
        if (database.Mend()) {
            damaged.reason += QStringLiteral("; its indexes were rebuilt, which mended it");
            Report(damaged);
            return {};
        }
        database.Close();
        const QString aside = database.MoveAside(QDateTime::currentDateTimeUtc());
        if (aside.isEmpty())
            return damaged;
        damaged.reason += QStringLiteral("; it was moved aside as %1 and a new one started").arg(QDir::toNativeSeparators(aside));
        Report(damaged);
        return database.Open();
    }

    StatsDatabase::Status Write(const std::vector<VisitRecord>& batch)
    {
        if (newer)
            return {StatsDatabase::Problem::Newer, {}};
        StatsDatabase::Status status = Open();
        if (status)
            status = database.Record(batch);
        if (status.problem == StatsDatabase::Problem::Corrupt) {
            status = MendOrStartAgain(status);
            if (status)
                status = database.Record(batch);
        } else if (!status && status.problem != StatsDatabase::Problem::Full) {
            // Locked or failing otherwise: open afresh next time.
            database.Close();
        }
        return status;
    }

    void Run()
    {
        std::unique_lock lock(mutex);
        for (;;) {
            wake.wait(lock, [this] { return !queue.empty() || !owner; });
            // Visits of the next second join this batch, unless the owner goes.
            wake.wait_for(lock, std::chrono::milliseconds(kBatchMs), [this] { return !owner; });
            if (queue.empty())
                break;
            std::vector<VisitRecord> batch(std::make_move_iterator(queue.begin()), std::make_move_iterator(queue.end()));
            queue.clear();
            lock.unlock();
            const StatsDatabase::Status status = Write(batch);
            Report(status);
            lock.lock();
            if (status) {
                QStringList urls;
                for (const VisitRecord& visit : batch) {
                    if (!urls.contains(visit.url))
                        urls.append(visit.url);
                }
                Tell([urls](StatsWriter* target) { emit target->Recorded(urls); });
            } else if (!newer) {
                // Kept for the next try, behind nothing: they are older than what came since.
                queue.insert(queue.begin(), std::make_move_iterator(batch.begin()), std::make_move_iterator(batch.end()));
                while (queue.size() > static_cast<size_t>(kMaxWaiting))
                    queue.pop_front();
                if (!owner)
                    break;
            }
        }
        done = true;
        finished.notify_all();
    }
};

StatsWriter::StatsWriter(const QString& path_, StatsLimits limits, QObject* parent)
    : QObject(parent)
    , path(path_)
    , shared(std::make_shared<Shared>(path_, limits))
{
    shared->owner = this;
    thread = std::thread([state = shared] { state->Run(); });
}

StatsWriter::~StatsWriter()
{
    std::unique_lock lock(shared->mutex);
    shared->owner = nullptr;
    shared->wake.notify_all();
    const bool written = shared->finished.wait_for(lock, std::chrono::milliseconds(kDrainMs), [this] { return shared->done; });
    lock.unlock();
    // A disk that does not answer is left to the thread, which keeps what it
    // shares alive; the program does not wait for it at its end.
    if (written)
        thread.join();
    else
        thread.detach();
}

void StatsWriter::Record(const QString& url, const QDateTime& startedUtc, const VisitOutcome& outcome, int waitMs,
                         qint64 outageGapMs)
{
    const qint64 elapsedMs = outcome.kind == VisitOutcome::Kind::NoReply ? waitMs : outcome.elapsedMs;
    Queue({url, startedUtc.toMSecsSinceEpoch(), elapsedMs, VisitFailed(outcome), outcome.kind, outcome.code,
           outcome.text, outageGapMs});
}

void StatsWriter::JobLeft(const QString& url)
{
    VisitRecord left;
    left.url = url;
    left.jobLeft = true;
    Queue(std::move(left));
}

void StatsWriter::Queue(VisitRecord visit)
{
    const std::lock_guard lock(shared->mutex);
    shared->queue.push_back(std::move(visit));
    shared->wake.notify_one();
}
