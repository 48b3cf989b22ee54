#pragma once

#include "history/BackgroundWriter.h"

#include <QFile>
#include <QObject>
#include <QString>

#include <optional>

// The visit history: every log entry, one line each in UTF-8 with a line feed,
// appended to a file that outlives a restart. Each line is handed to the
// system as it is made, so a crash of the program loses none written before it.
// Once the file holds kRotateBytes the next line starts a new file, and the old
// one becomes "<path>.1" (replacing the one before), so the two hold about
// twice kRotateBytes at most. A new file is readable by its user alone, since
// its URLs may hold passwords; a file that exists keeps its permissions.
class HistoryFile final {
public:
    static constexpr qint64 kRotateBytes = 1024 * 1024;
    // After a rotation that failed, the file grows this much before the next try.
    static constexpr qint64 kRotateRetryBytes = 64 * 1024;

    explicit HistoryFile(QString path);

    // Appends one line. A line that cannot be written whole (a full disk, a
    // read-only folder) leaves nothing of itself behind and is counted, and the
    // next line that is written is preceded by a line that says how many were
    // not. `missedBefore` entries that never reached this file count as well.
    // A rotation that fails (the file cannot be renamed) keeps the old file and
    // the lines go on at its end. Returns the reason for the user at the first
    // failure after a success (or at the first failure of all), nothing otherwise.
    std::optional<QString> Append(const QString& entry, qint64 missedBefore = 0);

    QString Path() const { return path; }

private:
    // Writes the line; returns the system's reason when it could not.
    std::optional<QString> Write(const QByteArray& line);
    bool StartNewFile();
    bool Open();

    QString path;
    QFile file;
    bool failing = false;
    qint64 missed = 0; // entries not written since the last line that was
    qint64 nextRotationAt = kRotateBytes;
    bool renameFailing = false;           // the last rotation could not rename the file
    std::optional<QString> renameProblem; // why, until the user is told
};

// A HistoryFile written on a thread of its own, so that a slow or stuck disk
// never holds up the caller: Append only queues the entry. The entries are
// written in the order they were appended. While the disk does not keep up, at
// most kQueuedEntries wait; later ones are counted, and the history says how
// many are missing where they would have been. At its end, what is queued is
// written as BackgroundWriter says.
class HistoryWriter final : public QObject {
    Q_OBJECT

public:
    explicit HistoryWriter(const QString& path, QObject* parent = nullptr);
    ~HistoryWriter() override;

    static constexpr int kDrainMs = kWriterDrainMs;
    static constexpr size_t kQueuedEntries = 10000;

    void Append(const QString& entry);
    QString Path() const { return path; }

signals:
    // In this object's thread: why the history could not be written, once for
    // each run of failed writes.
    void Failed(const QString& reason);

private:
    struct Queued {
        QString entry;
        qint64 missedBefore = 0; // entries left out of the full queue just before this one
    };

    QString path;
    qint64 leftOut = 0; // entries left out since the last one queued
    BackgroundWriter<Queued> writer;
};
