#pragma once

#include "jobs/JobTable.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

// Jobs read from a paste or a file, before anything changes: the new
// addresses, those the list holds already, and the lines that are no web
// addresses. Three forms are read:
// - one address a line; blank lines and lines starting with "#" are skipped;
// - comma-separated values whose first line names the columns: "url" at
//   least, and "enabled", "lower", "upper" where wanted (any letter case,
//   with or without a byte order mark, comma or semicolon between fields);
// - a job file of Tolvar: every job section that holds an address.

// A job found: its address and, where the source gives them, its settings.
struct ImportedJob {
    QString url;
    std::optional<bool> enabled;
    std::optional<qint16> lower;
    std::optional<qint16> upper;
    friend bool operator==(const ImportedJob&, const ImportedJob&) = default;
};

// A line that gives no job, and why.
struct RejectedLine {
    int line = 0; // counted from 1
    QString text;
    QString reason;
    friend bool operator==(const RejectedLine&, const RejectedLine&) = default;
};

struct ImportFound {
    QList<ImportedJob> jobs;     // new addresses, in the order found
    QStringList known;           // addresses in the list already, or twice in the source
    QList<RejectedLine> rejected;
    // Why nothing could be read at all (no url column, binary bytes, too
    // large, unreadable); empty when the source was read.
    QString problem;
};

// The largest file read; a job list at its limit is a fraction of it.
inline constexpr qint64 kMaxImportBytes = 16 * 1024 * 1024;

// Reads text (a paste, or a file's bytes) against the addresses that the list holds.
ImportFound ParseImport(const QByteArray& bytes, const QSet<QString>& listed);

// Reads the file at path; a file that cannot be read, or is larger than
// kMaxImportBytes, gives a problem naming the file and the reason.
ImportFound ReadImportFile(const QString& path, const QSet<QString>& listed);

// What the import dialog sets for every job whose source gives no value of its own.
struct ImportDefaults {
    bool enabled = false;
    qint16 lower = 0;
    qint16 upper = 0;
};

// Appends the jobs to the table in one step, as Add would one by one, each
// with its own settings or the defaults, and a countdown drawn between its
// bounds. Refused, with nothing changed, when the list of rowCount rows cannot
// take them all.
std::optional<QString> AddImportedJobs(JobTable& jobs, int rowCount, const QList<ImportedJob>& found,
                                       const ImportDefaults& defaults,
                                       const std::function<qint16(qint16, qint16)>& draw);

// The jobs as comma-separated values, "url,enabled,lower,upper" and a line a
// job, in UTF-8: ParseImport reads them back unchanged.
QByteArray JobsCsv(const JobTable& jobs);
