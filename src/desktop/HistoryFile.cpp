#include "desktop/HistoryFile.h"

#include "platform/DataFolders.h"

#include <QDir>
#include <QFileInfo>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <utility>

HistoryFile::HistoryFile(QString path_)
    : path(std::move(path_))
    , file(path)
{
}

std::optional<QString> HistoryFile::Append(const QString& entry)
{
    const std::optional<QString> problem = Write(entry.toUtf8() + '\n');
    if (!problem) {
        failing = false;
        return std::nullopt;
    }
    if (std::exchange(failing, true))
        return std::nullopt;
    return QStringLiteral("The history file %1 could not be written: %2").arg(QDir::toNativeSeparators(path), *problem);
}

std::optional<QString> HistoryFile::Write(const QByteArray& line)
{
    if (!file.isOpen()) {
        platform::MakePrivateFolder(QFileInfo(path).path());
        // Unbuffered: every write goes to the system at once.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
            return file.errorString();
    }
    if (file.size() > 0 && file.size() + line.size() > kRotateBytes) {
        if (const std::optional<QString> problem = StartNewFile())
            return problem;
    }
    const qint64 before = file.size();
    // A short write is tried again for the rest, which fails with the reason.
    qint64 written = 0;
    for (qint64 step = 0; written < line.size(); written += step) {
        step = file.write(line.constData() + written, line.size() - written);
        if (step <= 0)
            break;
    }
    if (written == line.size())
        return std::nullopt;
    // Nothing of a line written in part stays behind, so the next line starts a line of its own.
    const QString reason = file.errorString();
    file.resize(before);
    file.close();
    return reason;
}

std::optional<QString> HistoryFile::StartNewFile()
{
    file.close();
    const QString older = path + QStringLiteral(".1");
    QFile::remove(older);
    if (!QFile::rename(path, older))
        return QStringLiteral("it could not be renamed to %1").arg(QDir::toNativeSeparators(older));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
        return file.errorString();
    return std::nullopt;
}

// What the writer's thread shares with its owner.
struct HistoryWriter::Shared {
    explicit Shared(const QString& path) : file(path) {}

    std::mutex mutex;
    std::condition_variable wake;     // an entry came, or the owner goes
    std::condition_variable finished; // the thread has written everything and ends
    std::deque<QString> queue;
    HistoryWriter* owner = nullptr;   // null once the owner goes
    bool done = false;
    HistoryFile file;                 // used by the thread alone

    void Run()
    {
        std::unique_lock lock(mutex);
        for (;;) {
            wake.wait(lock, [this] { return !queue.empty() || !owner; });
            if (queue.empty())
                break;
            const QString entry = std::move(queue.front());
            queue.pop_front();
            lock.unlock();
            const std::optional<QString> problem = file.Append(entry);
            lock.lock();
            // The owner, while it lives, gets the report in its own thread.
            if (problem && owner)
                QMetaObject::invokeMethod(owner, [target = owner, reason = *problem] { emit target->Failed(reason); },
                                          Qt::QueuedConnection);
        }
        done = true;
        finished.notify_all();
    }
};

HistoryWriter::HistoryWriter(const QString& path_, QObject* parent)
    : QObject(parent)
    , path(path_)
    , shared(std::make_shared<Shared>(path_))
{
    shared->owner = this;
    thread = std::thread([state = shared] { state->Run(); });
}

HistoryWriter::~HistoryWriter()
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

void HistoryWriter::Append(const QString& entry)
{
    const std::lock_guard lock(shared->mutex);
    shared->queue.push_back(entry);
    shared->wake.notify_one();
}
