#pragma once

#include <QObject>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

// How long an owner that goes waits for its writer to write what is queued.
inline constexpr int kWriterDrainMs = 2000;

// Writes what its owner queues on a thread of its own, so that a slow, locked
// or full disk never holds up the caller. The thread takes what is queued (at
// most maxBatch items) as one batch, in the order it was queued; with a
// gathering time, what comes within it after the first item joins the batch. At most maxQueued items
// wait; Queue refuses more. A batch that could not be written goes back to the
// front of the queue for the next try.
//
// When the owner goes, the writer writes what is still queued, waiting at
// most kWriterDrainMs for the disk. A thread still writing then is left to end
// by itself (it keeps what it shares alive): it finishes the batch it is
// writing and writes nothing more; the program does not wait for it at its end.
template <typename Item>
class BackgroundWriter final {
public:
    // Writes a batch, on the writer's thread; false keeps it for another try.
    // `tell` calls its argument in the owner's thread, while the owner lives.
    using Tell = std::function<void(std::function<void()>)>;
    using Write = std::function<bool(const std::vector<Item>& batch, const Tell& tell)>;

    BackgroundWriter(QObject* owner, Write write, std::chrono::milliseconds gathering, size_t maxQueued,
                     size_t maxBatch = SIZE_MAX)
        : shared(std::make_shared<Shared>(owner, std::move(write), gathering, maxQueued, maxBatch))
    {
        thread = std::thread([state = shared] { state->Run(); });
    }

    ~BackgroundWriter()
    {
        std::unique_lock lock(shared->mutex);
        shared->owner = nullptr;
        shared->wake.notify_all();
        const bool written = shared->finished.wait_for(lock, std::chrono::milliseconds(kWriterDrainMs),
                                                       [this] { return shared->done; });
        if (!written) {
            shared->abandoned = true;
            shared->queue.clear();
        }
        lock.unlock();
        if (written)
            thread.join();
        else
            thread.detach();
    }

    BackgroundWriter(const BackgroundWriter&) = delete;
    BackgroundWriter& operator=(const BackgroundWriter&) = delete;

    // False when the queue is full and the item was left out.
    bool Queue(Item item)
    {
        const std::lock_guard lock(shared->mutex);
        if (shared->queue.size() >= shared->maxQueued)
            return false;
        shared->queue.push_back(std::move(item));
        shared->idle = false;
        shared->wake.notify_one();
        return true;
    }

    // Waits until every item queued so far has been dealt with (written, or
    // given back after a failed try); false after timeoutMs.
    bool WaitUntilWritten(int timeoutMs)
    {
        std::unique_lock lock(shared->mutex);
        return shared->finished.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                         [this] { return shared->idle || shared->done; });
    }

private:
    // What the thread shares with the owner.
    struct Shared {
        Shared(QObject* owner_, Write write_, std::chrono::milliseconds gathering_, size_t maxQueued_, size_t maxBatch_)
            : owner(owner_), write(std::move(write_)), gathering(gathering_), maxQueued(maxQueued_), maxBatch(maxBatch_)
        {
        }

        std::mutex mutex;
        std::condition_variable wake;     // an item came, or the owner goes
        std::condition_variable finished; // a batch was dealt with, or the thread ends
        std::deque<Item> queue;
        QObject* owner;                   // null once the owner goes
        bool abandoned = false;           // the owner went without waiting: write nothing more
        bool idle = true;                 // nothing queued or being written
        bool done = false;
        const Write write;                // used by the thread alone
        const std::chrono::milliseconds gathering;
        const size_t maxQueued;
        const size_t maxBatch;

        // Calls `call` in the owner's thread while the owner lives.
        void TellOwner(std::function<void()> call)
        {
            const std::lock_guard lock(mutex);
            if (owner)
                QMetaObject::invokeMethod(owner, std::move(call), Qt::QueuedConnection);
        }

        void Run()
        {
            const Tell tell = [this](std::function<void()> call) { TellOwner(std::move(call)); };
            std::unique_lock lock(mutex);
            for (;;) {
                wake.wait(lock, [this] { return !queue.empty() || !owner; });
                if (gathering.count() > 0)
                    wake.wait_for(lock, gathering, [this] { return !owner; });
                if (queue.empty() || abandoned)
                    break;
                const auto end = queue.begin() + static_cast<std::ptrdiff_t>(std::min(maxBatch, queue.size()));
                std::vector<Item> batch(std::make_move_iterator(queue.begin()), std::make_move_iterator(end));
                queue.erase(queue.begin(), end);
                lock.unlock();
                const bool written = write(batch, tell);
                lock.lock();
                if (!written && !abandoned) {
                    // Older than what came since: back to the front, as far as there is room.
                    const size_t room = maxQueued > queue.size() ? maxQueued - queue.size() : 0;
                    const auto kept = batch.end() - static_cast<std::ptrdiff_t>(std::min(room, batch.size()));
                    queue.insert(queue.begin(), std::make_move_iterator(kept), std::make_move_iterator(batch.end()));
                }
                idle = queue.empty() || !written;
                finished.notify_all();
                if (!written && !owner)
                    break;
            }
            done = true;
            finished.notify_all();
        }
    };

    std::shared_ptr<Shared> shared;
    std::thread thread;
};
