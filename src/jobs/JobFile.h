#pragma once

#include "jobs/JobTable.h"
#include "jobs/ProfileFile.h"

#include <QList>
#include <QStringList>

#include <functional>
#include <optional>

// A value of the job file that could not be converted; it read as its default.
struct BadValue {
    QString section;
    QString key;
    QString text;
};

// A section that holds an address but is no job: only activated=True makes a
// section a job, and the next section read replaces one that is not.
struct NotAJob {
    QString section;
    QString url;
};

struct LoadReport {
    // One row for the job list per job section read, in order. A malformed file
    // can give more rows than the table has slots.
    QStringList rows;
    QList<BadValue> badValues;
    QList<NotAJob> notJobs;
    // For the user: what went wrong, and where the file as it was is kept; empty
    // when the file loaded cleanly.
    QString problem;
};

// Draws a countdown for a job whose file holds none (lower, upper -> random).
using IntervalDraw = std::function<qint16(qint16 lower, qint16 upper)>;

// Fills the freshly reset table, and its notify option, from a parsed job file;
// every job section read adds a row. Values that cannot be converted read as their defaults and are
// listed in badValues.
LoadReport ReadJobs(const ProfileFile& file, JobTable& jobs, const IntervalDraw& drawMissingCountdown);

// Fills the freshly reset table from the job file at path. A missing file loads
// nothing. Values that cannot be converted read as their defaults; they and the
// sections that hold an address but are no job are named in the report's
// problem, and the file as it was is kept beside it as "<name>.bak" (an older
// copy there is replaced only by a complete one). A job without a `random` key gets a fresh draw.
LoadReport LoadJobs(const QString& path, JobTable& jobs, const IntervalDraw& drawMissingCountdown);

// Writes the whole table, one section a slot, to the job file at path,
// atomically: the old file is replaced only by a new one written whole and
// flushed to disk, and stays as it was when that fails (a full disk). `random`
// keys only with bSaveRandom. A table whose list shows rows is saved this way,
// even when no slot is activated (a hand-written section without activated=True).
// Returns the reason for the user when the file could not be written.
std::optional<QString> SaveJobs(const QString& path, const JobTable& jobs, bool bSaveRandom);

// The file's whole content as SaveJobs writes it.
QByteArray JobFileText(const JobTable& jobs, bool bSaveRandom);

// Saves a job list without rows: the job file is deleted when the options are
// the defaults (notifications on), and holds only the options otherwise.
std::optional<QString> SaveEmptyJobList(const QString& path, bool notify);

// Deletes the job file when it exists. Returns the reason when it could not.
std::optional<QString> DeleteJobFile(const QString& path);

// "<path>.bak": where a job file that the program would lose is kept.
QString BackupPath(const QString& path);

// What the program last read from or wrote to the job file, so that an edit
// made meanwhile by someone else (a text editor) is not replaced unseen.
class JobFileWatch final {
public:
    // The file at path, or its absence, is what the program knows now.
    void Remember(const QString& path);

    struct Kept {
        QString message; // for the user: what changed, and where it is kept
        bool copied;     // BackupPath(path) holds it; the message says why not otherwise
    };
    // When the file at path exists and differs from what the program knows,
    // keeps it as BackupPath(path); nothing when it is unchanged or missing.
    std::optional<Kept> KeepIfChanged(const QString& path) const;

private:
    std::optional<QByteArray> known; // the content's digest; nothing for no file
};
