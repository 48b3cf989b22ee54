#pragma once

#include <QFile>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>
#include <thread>

// The visit history: every log entry, one line each in UTF-8 with a line feed,
// appended to a file that outlives a restart. Each line is handed to the
// system as it is made, so a crash of the program loses none written before it.
// Once the file holds kRotateBytes the next line starts a new file, and the old
// one becomes "<path>.1" (replacing the one before), so the two hold about
// twice kRotateBytes at most.
class HistoryFile final {
public:
    static constexpr qint64 kRotateBytes = 1024 * 1024;

    explicit HistoryFile(QString path);

    // Appends one line. A line that cannot be written whole (a full disk, a
    // read-only folder) leaves nothing of itself behind, and the next line tries
    // again. Returns the reason for the user at the first failure after a
    // success (or at the first failure of all), nothing otherwise.
    std::optional<QString> Append(const QString& entry);

    QString Path() const { return path; }

private:
    // Writes the line; returns the system's reason when it could not.
    std::optional<QString> Write(const QByteArray& line);
    std::optional<QString> StartNewFile();

    QString path;
    QFile file;
    bool failing = false;
};

// A HistoryFile written on a thread of its own, so that a slow or stuck disk
// never holds up the caller: Append only queues the entry. The entries are
// written in the order they were appended.
class HistoryWriter final : public QObject {
    Q_OBJECT

public:
    explicit HistoryWriter(const QString& path, QObject* parent = nullptr);
    // Writes what is still queued, waiting at most kDrainMs for the disk.
    ~HistoryWriter() override;

    static constexpr int kDrainMs = 2000;

    void Append(const QString& entry);
    QString Path() const { return path; }

signals:
    // In this object's thread: why the history could not be written, once for
    // each run of failed writes.
    void Failed(const QString& reason);

private:
    struct Shared;
    QString path;
    std::shared_ptr<Shared> shared;
    std::thread thread;
};
