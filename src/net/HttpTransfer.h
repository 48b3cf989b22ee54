#pragma once

#include "net/HttpReplyReader.h"

#include <QAbstractSocket>
#include <QNetworkCookieJar>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <optional>

class QTcpSocket;

// Why a transfer failed: the HTTP status (400 and above) with its reason
// phrase, or a fixed code below 100 per kind of failure with a short text.
struct TransferFailure {
    qint32 code;
    QString text;
};

namespace TransferFailures {
inline const TransferFailure kUnsupportedUrl{1, QStringLiteral("Unsupported URL")};
inline const TransferFailure kHostNotFound{2, QStringLiteral("Host not found")};
inline const TransferFailure kConnectionRefused{3, QStringLiteral("Connection refused")};
inline const TransferFailure kConnectionClosed{4, QStringLiteral("Connection closed")};
inline const TransferFailure kTimedOut{5, QStringLiteral("Timed out")};
inline const TransferFailure kSecureConnectionFailed{6, QStringLiteral("Secure connection failed")};
inline const TransferFailure kProxyFailed{7, QStringLiteral("Proxy error")};
inline const TransferFailure kTooLarge{8, QStringLiteral("Reply too large")};
inline const TransferFailure kRedirectRefused{9, QStringLiteral("Redirect refused")};
inline const TransferFailure kNetworkError{10, QStringLiteral("Network error")};
} // namespace TransferFailures

// What a finished transfer came to: the status line of the reply to its last
// request, when one came (also 2xx and 3xx; 0 and empty when none did), and
// the failure, if it failed.
struct TransferOutcome {
    int status = 0;
    QString reason;
    std::optional<TransferFailure> failure;
};

// One GET of a web address over HTTP/1.1 (TLS for https), through the system
// proxy settings, following redirects (at most 50, never from https to http).
// The user and password in the address, if any, go as Basic credentials with
// each request to the address's own scheme, host and port. The cookies that
// the replies set are kept for the later requests of the same transfer only.
// Each request has a connection of its own, closed when the transfer ends.
// The body goes to onBody as it arrives. The transfer fails when it outlives
// lifeMs, when a reply's heads pass HttpReplyReader::kMaxHeadBytes or when the
// body passes maxBodyBytes (negative: no limit). Whatever ends it, onDone runs
// once, the connection is closed at once (the server sees it close) and the
// transfer deletes itself. Deleting it earlier, with its parent say, also
// closes its connection, and onDone does not run.
class HttpTransfer final : public QObject {
    Q_OBJECT

public:
    using BodySink = std::function<void(QByteArrayView)>;
    using DoneHandler = std::function<void(const TransferOutcome&)>;

    static constexpr int kMaxRedirects = 50;

    // Starts at once, in the thread of `parent`.
    HttpTransfer(const QUrl& url, int lifeMs, qint64 maxBodyBytes, BodySink onBody, DoneHandler onDone,
                 QObject* parent);
    ~HttpTransfer() override;

private:
    void Request(const QUrl& target);
    void SendRequest();
    void ReadReply();
    void Take(QByteArrayView data);
    bool HeadCame();
    void Redirect();
    void SocketFailed(QAbstractSocket::SocketError error);
    void ConnectionEnded();
    void Finish(std::optional<TransferFailure> failure);
    void CloseConnection();

    QUrl url; // of the current request
    const qint64 maxBodyBytes;
    BodySink onBody;
    DoneHandler onDone;
    const QUrl origin;             // the first request's address
    const QByteArray credentials; // from its user info, for its origin
    QNetworkCookieJar cookies;
    QTimer lifeTimer;
    QTcpSocket* socket = nullptr;
    bool viaWebProxy = false; // the request goes to a web proxy in absolute form
    QByteArray proxyAuthorization; // that proxy's credentials, when it has any
    std::optional<HttpReplyReader> reader;
    qint64 bodyBytes = 0;
    bool bodyTooLarge = false;
    int redirectsLeft = kMaxRedirects;
    bool done = false;
    TransferOutcome outcome;
};
