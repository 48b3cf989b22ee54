#pragma once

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

    // Starts a fetch and returns at once; the body is read and thrown away as it
    // arrives. TransferFinished is emitted when it is over, whatever the outcome.
    void Fetch(const QString& url);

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

signals:
    // Emitted with kErrorState (through the event loop) when a transfer fails.
    void StateChanged(qint16 state);
    void TransferFinished();
};
