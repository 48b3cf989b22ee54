#pragma once

#include "net/HttpTransfer.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <optional>

// The transfer component: fetches over http and https with the system proxy
// settings and a User-Agent naming Tolvar and its version. One component does
// one transfer at a time for its caller; a transfer that its caller stopped
// waiting for may still run in the background, within a hard limit on its life.
class Inet final : public QObject {
    Q_OBJECT

public:
    // The state code of StateChanged that means the last transfer failed.
    static constexpr qint16 kErrorState = 11;

    explicit Inet(QObject* parent = nullptr);
    ~Inet() override;

    // No transfer lives longer than this, whoever waits for it.
    static constexpr int kLifeLimitMs = 120000;

    // Starts a fetch and returns at once with the fetch's number; the body is read
    // and thrown away as it arrives. TransferFinished is emitted when the latest
    // fetch is over, whatever the outcome; an earlier fetch still running in the
    // background ends silently (apart from its error state and FetchEnded).
    quint64 Fetch(const QString& url);

    // Blocking fetches: they return when the transfer is over, process no window
    // events meanwhile and leave the processor idle. Nothing comes back when the
    // transfer failed, lasted longer than timeoutMs or its body passed maxBytes.
    std::optional<QString> FetchText(const QString& url, int timeoutMs, qint64 maxBytes);
    std::optional<QByteArray> FetchBytes(const QString& url, int timeoutMs, qint64 maxBytes);

    // True while a transfer started by Fetch is under way.
    bool StillExecuting() const;

    // The last error: the HTTP status when the server answered, else a fixed
    // number per kind of failure; the reason phrase, else a short description.
    qint32 ResponseCode() const;
    QString ResponseText() const;
    // The number of the fetch whose failure is the last error; 0 for a blocking fetch.
    quint64 ResponseFetch() const;

    // What the latest fetch came to (status line and failure), once
    // TransferFinished has been emitted for it.
    const TransferOutcome& LastOutcome() const;

signals:
    // Emitted with kErrorState (through the event loop) when a transfer fails.
    void StateChanged(qint16 state);
    void TransferFinished();
    // Emitted when a transfer started by Fetch is over, the latest or an earlier
    // one, after its error state.
    void FetchEnded(quint64 fetch);

private:
    // Records the failure as the last error and emits the error state.
    void ReportFailure(const TransferFailure& failure, quint64 fetch = 0);
    // The end of the fetch numbered serial: its error state, then, when it is the
    // latest fetch, its outcome and TransferFinished, and FetchEnded.
    void EndFetch(quint64 serial, const TransferOutcome& outcome);

    quint64 latestFetch = 0; // serial number of the latest Fetch
    bool executing = false;
    qint32 responseCode = 0;
    QString responseText;
    quint64 responseFetch = 0;
    TransferOutcome lastOutcome;
};
