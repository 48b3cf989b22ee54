#include "history/HistoryFile.h"

#include "platform/DataFolders.h"

#include <QDir>
#include <QFileInfo>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <utility>

namespace {

QString MissedLine(qint64 missed)
{
    return missed == 1 ? QStringLiteral("1 entry could not be written here")
                       : QStringLiteral("%1 entries could not be written here").arg(missed);
}

} // namespace

HistoryFile::HistoryFile(QString path_)
    : path(std::move(path_))
    , file(path)
{
}

std::optional<QString> HistoryFile::Append(const QString& entry, qint64 missedBefore)
{
    missed += missedBefore;
    QByteArray line = entry.toUtf8() + '\n';
    if (missed > 0)
        line.prepend(MissedLine(missed).toUtf8() + '\n');
    const QString shownPath = QDir::toNativeSeparators(path);
    if (const std::optional<QString> problem = Write(line)) {
        ++missed;
        if (std::exchange(failing, true))
            return std::nullopt;
        return QStringLiteral("The history file %1 could not be written: %2").arg(shownPath, *problem);
    }
    missed = 0;
    failing = false;
    if (renameProblem)
        return QStringLiteral("The history file %1 could not be started anew: %2")
            .arg(shownPath, *std::exchange(renameProblem, std::nullopt));
    return std::nullopt;
}

std::optional<QString> HistoryFile::Write(const QByteArray& line)
{
    if (!file.isOpen()) {
        platform::MakePrivateFolder(QFileInfo(path).path());
        if (!Open())
            return file.errorString();
    }
    if (file.size() > 0 && file.size() + line.size() > nextRotationAt && !StartNewFile())
        return file.errorString();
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

// The file becomes "<path>.1" in one step that replaces the older one, so the
// older one goes only when the rename worked. When it does not (a folder that
// cannot be written, another program holding the file open), the lines go on
// at the end of the file, and the rename is tried again once it has grown by
// kRotateRetryBytes; the user is told once, until a rename works. False when
// no file could be opened after it.
bool HistoryFile::StartNewFile()
{
    file.close();
    const QString older = path + QStringLiteral(".1");
    std::error_code error;
    std::filesystem::rename(path.toStdU16String(), older.toStdU16String(), error);
    if (!error) {
        nextRotationAt = kRotateBytes;
        renameFailing = false;
    } else if (!std::exchange(renameFailing, true)) {
        renameProblem = QStringLiteral("it could not be renamed to %1 (%2), so it grows past %3 KiB until it can")
                            .arg(QDir::toNativeSeparators(older), QString::fromLocal8Bit(error.message()))
                            .arg(kRotateBytes / 1024);
    }
    if (!Open())
        return false;
    if (error)
        nextRotationAt = file.size() + kRotateRetryBytes;
    return true;
}

bool HistoryFile::Open()
{
    // Unbuffered: every write goes to the system at once.
    return file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered, QFile::ReadOwner | QFile::WriteOwner);
}

// What the writer's thread shares with its owner.
struct HistoryWriter::Shared {
    explicit Shared(const QString& path) : file(path) {}

    struct Queued {
        QString entry;
        qint64 missedBefore = 0; // entries left out of the full queue just before this one
    };

    std::mutex mutex;
    std::condition_variable wake;     // an entry came, or the owner goes
    std::condition_variable finished; // the thread has written everything and ends
    std::deque<Queued> queue;
    qint64 leftOut = 0;               // entries left out since the last one queued
    HistoryWriter* owner = nullptr;   // null once the owner goes
    bool abandoned = false;           // the owner went without waiting: write nothing more
    bool done = false;
    HistoryFile file;                 // used by the thread alone

    void Run()
    {
        std::unique_lock lock(mutex);
        for (;;) {
            wake.wait(lock, [this] { return !queue.empty() || !owner; });
            if (queue.empty() || abandoned)
                break;
            const Queued next = std::move(queue.front());
            queue.pop_front();
            lock.unlock();
            const std::optional<QString> problem = file.Append(next.entry, next.missedBefore);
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
    // A disk that does not answer keeps the thread in its write; the thread,
    // which keeps what it shares alive, ends when the write does and writes
    // nothing more. The program does not wait for it at its end.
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

void HistoryWriter::Append(const QString& entry)
{
    const std::lock_guard lock(shared->mutex);
    if (shared->queue.size() >= kQueuedEntries) {
        ++shared->leftOut;
        return;
    }
    shared->queue.push_back({entry, std::exchange(shared->leftOut, 0)});
    shared->wake.notify_one();
}
