#pragma once

#include "net/HttpTransfer.h"

#include <QString>

#include <optional>

// How a visit's transfer ended, as its log line and its job's tooltip tell it.
struct VisitOutcome {
    enum class Kind {
        Reply,   // the server answered: code is the HTTP status, text its reason phrase
        Failure, // the transfer failed: code and text are those of its error entry
        NoReply, // the wait ended before the transfer did
    };
    Kind kind = Kind::NoReply;
    qint32 code = 0;
    QString text;
    qint64 elapsedMs = 0; // from the start of the fetch to the end of the transfer
};

// A transfer that ended within its visit's wait, after elapsedMs: a failure
// of its own, or else the reply (whose status may be the failure).
VisitOutcome VisitOutcomeOf(const TransferOutcome& transfer, qint64 elapsedMs);

// "200 OK", "error 3: Connection refused", "no reply within 30 s"; waitMs is
// the visit's wait, given in seconds when it is a whole number of them.
QString OutcomeSummary(const VisitOutcome& outcome, int waitMs);

// The summary with the time the transfer took: "200 OK, 143 ms",
// "error 3: Connection refused, 2 ms", "no reply within 30 s".
QString OutcomeText(const VisitOutcome& outcome, int waitMs);

// A visit failed when its transfer failed, the server answered with a status
// of 400 or more, or no reply came within the wait.
bool VisitFailed(const VisitOutcome& outcome);

// The visit's log entry: " ==> ", the URL (its password shown as "***"), two
// blanks and the outcome in square brackets.
QString VisitEntry(const QString& url, const VisitOutcome& outcome, int waitMs);

// A transfer's error entry: " ===> ERROR:", the code, "," and the text. An error of
// a visit whose line is written already ends with two blanks and its URL in
// square brackets (its password shown as "***"), so that it names its job.
QString ErrorEntry(qint32 code, const QString& text, const std::optional<QString>& lateVisitUrl = std::nullopt);

// A job's tooltip in the list: the time of its last visit and the outcome.
QString LastVisitTip(const QString& timestamp, const VisitOutcome& outcome, int waitMs);
inline const QString kNotVisitedTip = QStringLiteral("Not visited since start-up");
