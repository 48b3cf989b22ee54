/*
 * Turns a visit's end into text and into a verdict. VisitOutcomeOf sorts a finished transfer into
 * a reply or a failure; OutcomeSummary words it, OutcomeText adds the time taken, and the log
 * entry and the tooltip wrap that text in brackets. The functions share no state, and a URL passes
 * through UrlForDisplay before it enters an entry.
 */
#include "scheduler/VisitOutcome.h"

#include "jobs/UrlText.h"

namespace {

QString Bracketed(const QString& text)
{
    return QStringLiteral("  [") + text + QLatin1Char(']');
}

QString DurationText(qint64 ms)
{
    // 30000 gives "30 s", 1500 gives "1500 ms".
    return ms % 1000 == 0 ? QStringLiteral("%1 s").arg(ms / 1000) : QStringLiteral("%1 ms").arg(ms);
}

} // namespace

VisitOutcome VisitOutcomeOf(const TransferOutcome& transfer, qint64 elapsedMs)
{
    // A failure whose code equals the HTTP status is the server's own answer: status 404 with
    // failure code 404 becomes a Reply, which VisitFailed still counts as failed by its code.
    if (transfer.failure && transfer.failure->code != transfer.status)
        return {VisitOutcome::Kind::Failure, transfer.failure->code, transfer.failure->text, elapsedMs};
    return {VisitOutcome::Kind::Reply, transfer.status, transfer.reason, elapsedMs};
}

QString OutcomeSummary(const VisitOutcome& outcome, int waitMs)
{
    switch (outcome.kind) {
    case VisitOutcome::Kind::Reply:
        // A status without a reason phrase stands alone.
        return QString::number(outcome.code) + (outcome.text.isEmpty() ? QString() : QLatin1Char(' ') + outcome.text);
    case VisitOutcome::Kind::Failure:
        return QStringLiteral("error ") + QString::number(outcome.code) + QStringLiteral(": ") + outcome.text;
    // NoReply leaves the switch for the text below, which alone uses waitMs.
    case VisitOutcome::Kind::NoReply:
        break;
    }
    return QStringLiteral("no reply within ") + DurationText(waitMs);
}

QString OutcomeText(const VisitOutcome& outcome, int waitMs)
{
    const QString summary = OutcomeSummary(outcome, waitMs);
    return outcome.kind == VisitOutcome::Kind::NoReply ? summary
                                                       : summary + QStringLiteral(", %1 ms").arg(outcome.elapsedMs);
}

bool VisitFailed(const VisitOutcome& outcome)
{
    return outcome.kind != VisitOutcome::Kind::Reply || outcome.code >= 400;
}

QString VisitEntry(const QString& url, const VisitOutcome& outcome, int waitMs)
{
    return QStringLiteral(" ==> ") + UrlForDisplay(url) + Bracketed(OutcomeText(outcome, waitMs));
}

QString ErrorEntry(qint32 code, const QString& text, const std::optional<QString>& lateVisitUrl)
{
    const QString entry = QStringLiteral(" ===> ERROR:") + QString::number(code) + QLatin1Char(',') + text;
    return lateVisitUrl ? entry + Bracketed(UrlForDisplay(*lateVisitUrl)) : entry;
}

QString LastVisitTip(const QString& timestamp, const VisitOutcome& outcome, int waitMs)
{
    return QStringLiteral("Last visit: ") + timestamp + Bracketed(OutcomeText(outcome, waitMs));
}
