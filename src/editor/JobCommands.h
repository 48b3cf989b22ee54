#pragma once

#include "jobs/JobFile.h"
#include "jobs/JobTable.h"

#include <QString>

#include <optional>
#include <variant>

// The job editor's three commands on the job table and the job file, without
// the window. Row r of the job list shows slot r; the window keeps its list in
// step with what each command reports. A command either refuses with a message
// and changes nothing, or makes its whole change and reports at most what went
// wrong with the job file (the change stands either way).

// Why a URL cannot be a job's address (it is empty, or holds a line break or
// another control character, which would split its section of the job file);
// nothing when it can.
std::optional<QString> AddressRefusal(const QString& url);

// Add: the URL exactly as typed becomes a new, disabled job in the table's last
// slot, which grows only when that slot holds a job. Refused for an empty URL,
// for one that holds a control character (a line break, a tab), and when the
// list already has JobTable::kMaxJobs rows.
std::optional<QString> AddJob(JobTable& jobs, int rowCount, const QString& url);

struct DeleteOutcome {
    bool deleted = false;           // the row goes from the list
    std::optional<QString> message; // the refusal, or the job file's failure
};

// Delete: removes the job of `row` (-1 when no row is selected) from a list of
// rowCount rows; every later job moves up one slot. When rows remain, the job
// file is written anew without countdowns; when none remains, the table is its
// single spare slot again and the job file is deleted. A row with no slot
// behind it (only a malformed job file makes one) takes no job with it.
DeleteOutcome DeleteJob(JobTable& jobs, int rowCount, int row, const QString& jobFilePath);

struct Bounds {
    qint16 lower = 0;
    qint16 upper = 0;
};

// Value1 and Value2 as typed, read as numbers (empty or other text reads as 0)
// and rounded half to even; the refusal when Value2 is below Value1 (checked
// before rounding, which never reverses the order) or either leaves -32768..32767.
std::variant<Bounds, QString> ReadBounds(const QString& value1, const QString& value2);

// What the properties panel holds.
struct PanelInput {
    bool enabled = false;
    QString value1; // the lower bound, as typed
    QString value2; // the upper bound, as typed
};

struct SaveOutcome {
    std::optional<qint16> countdown; // the job's new countdown, once it is saved
    std::optional<QString> message;  // the refusal, or the job file's failure
};

// Save Changes: reads both values as numbers and refuses when Value2 is below
// Value1 or either rounds outside -32768..32767. Otherwise the slot of `row`
// gets the enabled flag, both bounds rounded half to even and a fresh countdown
// drawn between them, all at once, and the job file is written anew without
// countdowns. A row with no slot behind it changes nothing.
SaveOutcome SaveJobChanges(JobTable& jobs, int row, const PanelInput& panel, const IntervalDraw& draw,
                           const QString& jobFilePath);

// What the user changed in the panel while it showed several jobs; nothing
// where each job keeps its own value.
struct JobsEdit {
    std::optional<bool> enabled;
    std::optional<QString> value1; // the lower bound, as typed
    std::optional<QString> value2; // the upper bound, as typed
};

struct JobsOutcome {
    bool changed = false;           // the jobs took the edit
    std::optional<QString> message; // the refusal, or the job file's failure
};

// Save Changes over several rows: each job takes what the edit gives and keeps
// the rest, and gets a fresh countdown between its bounds; the job file is
// written once. Refused, with nothing changed, when a given value rounds
// outside -32768..32767 or any job would end with Value2 below Value1. Rows
// with no slot behind them are passed over.
JobsOutcome SaveJobsChanges(JobTable& jobs, const QList<int>& rows, const JobsEdit& edit, const IntervalDraw& draw,
                            const QString& jobFilePath);

// Delete of several rows of a list of rowCount rows, in one step: the jobs of
// the rows go and the job file is written once (deleted when no job is left).
DeleteOutcome DeleteJobs(JobTable& jobs, int rowCount, QList<int> rows, const QString& jobFilePath);

// Edit Address: the job of `row` takes the new address and keeps its row, its
// settings and its countdown; the job file is written anew. Refused as Add
// refuses an address; a row with no slot behind it changes nothing.
JobsOutcome ChangeJobAddress(JobTable& jobs, int row, const QString& url, const QString& jobFilePath);
