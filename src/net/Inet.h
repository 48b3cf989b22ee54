#pragma once

#include "net/HttpTransfer.h"

#include <QByteArray>
#include <QSet>
#include <QObject>
#include <QString>
#include <QThread>

#include <optional>

// The transfer component: fetches over http and https with the system proxy
// settings and a User-Agent naming Tolvar and its version. Any number of
// fetches may run at once, in a thread of the component's own, each within a
// hard limit on its life, whoever waits for it. What they come to is told in
// the thread that owns the component.
class Inet final : public QObject {
    Q_OBJECT

public:
    // The state code of StateChanged that means a transfer failed.
    static constexpr qint16 kErrorState = 11;

    explicit Inet(QObject* parent = nullptr);
    ~Inet() override;

    // No transfer lives longer than this, whoever waits for it.
    static constexpr int kLifeLimitMs = 120000;

    // Starts a fetch and returns at once with the fetch's number; the body is
    // read and thrown away as it arrives. FetchEnded tells when it is over.
    quint64 Fetch(const QString& url);
    // Ends every fetch under way at once, closing its connection; none of them
    // emits anything more.
    void EndFetches();
    // Emits, now, what the fetches that are over but not yet told came to.
    void TellEndedFetches();

    // Blocking fetches: they return when the transfer is over, process no window
    // events meanwhile and leave the processor idle. Nothing comes back when the
    // transfer failed, lasted longer than timeoutMs or its body passed maxBytes.
    std::optional<QString> FetchText(const QString& url, int timeoutMs, qint64 maxBytes);
    std::optional<QByteArray> FetchBytes(const QString& url, int timeoutMs, qint64 maxBytes);

    // The last error: the HTTP status when the server answered, else a fixed
    // number per kind of failure; the reason phrase, else a short description.
    qint32 ResponseCode() const;
    QString ResponseText() const;
    // The number of the fetch whose failure is the last error; 0 for a blocking fetch.
    quint64 ResponseFetch() const;

signals:
    // Emitted with kErrorState (through the event loop) when a transfer fails.
    void StateChanged(qint16 state);
    // Emitted when a fetch is over, whatever the outcome, right after its error
    // state; elapsedMs runs from the fetch's start to the end of its transfer.
    void FetchEnded(quint64 fetch, const TransferOutcome& outcome, qint64 elapsedMs);

private:
    // Records the failure as the last error and emits the error state.
    void ReportFailure(const TransferFailure& failure, quint64 fetch = 0);
    // The end of the fetch numbered serial: its error state, then FetchEnded.
    void EndFetch(quint64 serial, const TransferOutcome& outcome, qint64 elapsedMs);

    QThread network;
    QObject* transfers; // lives in `network`; the parent of the transfers under way
    quint64 lastFetch = 0; // serial number of the latest Fetch
    QSet<quint64> underWay; // the fetches not yet told or ended
    qint32 responseCode = 0;
    QString responseText;
    quint64 responseFetch = 0;
};
