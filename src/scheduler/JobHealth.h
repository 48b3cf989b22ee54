#pragma once

#include "jobs/Job.h"
#include "scheduler/VisitOutcome.h"

#include <QList>
#include <QString>

#include <optional>

class JobTable;

// A change of a job's state that the user is told about.
struct HealthChange {
    enum class Kind {
        StartedFailing, // a visit failed after one that answered, or after none
        Recovered,      // a visit answered after one that failed
    };
    Kind kind = Kind::StartedFailing;
    QString url;     // as shown, its password masked
    QString outcome; // the visit's outcome: "error 3: Connection refused", "200 OK"
};

// Records a visit of the job made at `when` in its health. Returns the change
// to tell the user about: none while a job keeps failing or keeps answering,
// and none for a disabled job (a Visit Now), whose state is kept all the same;
// a failing that started then is told at the first failed visit once enabled.
std::optional<HealthChange> RecordVisit(Job& job, const VisitOutcome& outcome, int waitMs, const QDateTime& when);

// The enabled jobs whose last visit failed, and all enabled jobs.
struct FailingCount {
    int failing = 0;
    int enabled = 0;
};
FailingCount CountFailing(const JobTable& jobs);

// "1 of 12 jobs failing".
QString FailingText(const FailingCount& count);

// The tooltip's line for a failing job: "3 visits in a row failed, since
// 12/16/26 14:30:05" (given the time as the log writes it); empty otherwise.
QString FailingTip(const JobHealth& health, const QString& sinceTimestamp);

// What a desktop notification says.
struct Notice {
    QString summary;
    QString body;
};

// One notice for the changes of one tick, in the order given: a single
// change is its own line ("http://example.test/ is failing: error 3: Connection
// refused"); several are counted ("3 jobs started failing") and the first
// kNamedInNotice of them named, one line each. `changes` must not be empty.
constexpr int kNamedInNotice = 3;
Notice NoticeFor(const QList<HealthChange>& changes);
