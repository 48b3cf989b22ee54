#include "history/HistoryFile.h"

#include "platform/DataFolders.h"

#include <QDir>
#include <QFileInfo>

#include <filesystem>
#include <memory>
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

HistoryWriter::HistoryWriter(const QString& path_, QObject* parent)
    : QObject(parent)
    , path(path_)
    , writer(this,
             [file = std::make_shared<HistoryFile>(path_), owner = this](const std::vector<Queued>& batch,
                                                                         const BackgroundWriter<Queued>::Tell& tell) {
                 for (const Queued& next : batch) {
                     if (const std::optional<QString> problem = file->Append(next.entry, next.missedBefore))
                         tell([owner, reason = *problem] { emit owner->Failed(reason); });
                 }
                 return true;
             },
             // One entry at a time: an owner that gave up on a stuck disk has nothing more written.
             std::chrono::milliseconds(0), kQueuedEntries, 1)
{
}

HistoryWriter::~HistoryWriter() = default;

void HistoryWriter::Append(const QString& entry)
{
    if (writer.Queue({entry, leftOut}))
        leftOut = 0;
    else
        ++leftOut;
}
