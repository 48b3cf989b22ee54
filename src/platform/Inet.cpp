#include "platform/Inet.h"

#include "Version.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <functional>
#include <memory>

namespace {

struct Failure {
    qint32 code;
    QString text;
};

// The fixed codes of failures where no HTTP status came back. HTTP statuses
// (400 and above) are reported as they are, so these stay below 100.
const Failure kUnsupportedUrl{1, QStringLiteral("Unsupported URL")};
const Failure kHostNotFound{2, QStringLiteral("Host not found")};
const Failure kConnectionRefused{3, QStringLiteral("Connection refused")};
const Failure kConnectionClosed{4, QStringLiteral("Connection closed")};
const Failure kTimedOut{5, QStringLiteral("Timed out")};
const Failure kSecureConnectionFailed{6, QStringLiteral("Secure connection failed")};
const Failure kProxyFailed{7, QStringLiteral("Proxy error")};
const Failure kTooLarge{8, QStringLiteral("Reply too large")};
const Failure kRedirectRefused{9, QStringLiteral("Redirect refused")};
const Failure kNetworkError{10, QStringLiteral("Network error")};

Failure FailureOf(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::HostNotFoundError:
        return kHostNotFound;
    case QNetworkReply::ConnectionRefusedError:
        return kConnectionRefused;
    case QNetworkReply::RemoteHostClosedError:
        return kConnectionClosed;
    case QNetworkReply::TimeoutError:
    case QNetworkReply::OperationCanceledError:
        return kTimedOut;
    case QNetworkReply::SslHandshakeFailedError:
        return kSecureConnectionFailed;
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
    case QNetworkReply::ProxyAuthenticationRequiredError:
    case QNetworkReply::UnknownProxyError:
        return kProxyFailed;
    case QNetworkReply::TooManyRedirectsError:
    case QNetworkReply::InsecureRedirectError:
        return kRedirectRefused;
    case QNetworkReply::ProtocolUnknownError:
        return kUnsupportedUrl;
    default:
        return kNetworkError;
    }
}

// Only web addresses are fetched; an address without a scheme means http.
std::optional<QUrl> WebUrl(const QString& text)
{
    const QUrl url = QUrl::fromUserInput(text.trimmed());
    if (!url.isValid() || url.host().isEmpty() || (url.scheme() != "http" && url.scheme() != "https"))
        return std::nullopt;
    return url;
}

using Outcome = std::optional<Failure>; // nothing: the transfer succeeded

// Starts a GET of url on manager. Every chunk of the body goes to onData as it
// arrives, so nothing piles up in the reply; the transfer is aborted when it
// outlives limitMs or its body passes maxBytes (negative: no size limit).
// onDone runs once, in the context of `context`, when the transfer is over.
void StartTransfer(QNetworkAccessManager& manager, const QUrl& url, int limitMs, qint64 maxBytes,
                   std::function<void(const QByteArray&)> onData, QObject* context,
                   std::function<void(Outcome)> onDone)
{
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::UserAgentHeader, QByteArrayLiteral("Tolvar/" TOLVAR_VERSION));
    QNetworkReply* reply = manager.get(request);
    reply->setReadBufferSize(1024 * 1024);

    struct Limits {
        qint64 received = 0;
        std::optional<Failure> exceeded;
    };
    auto limits = std::make_shared<Limits>();

    auto* lifeTimer = new QTimer(reply);
    lifeTimer->setSingleShot(true);
    QObject::connect(lifeTimer, &QTimer::timeout, reply, [reply, limits] {
        limits->exceeded = kTimedOut;
        reply->abort();
    });
    lifeTimer->start(std::min(limitMs, Inet::kLifeLimitMs));

    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, limits, maxBytes, onData] {
        const QByteArray chunk = reply->readAll();
        limits->received += chunk.size();
        if (maxBytes >= 0 && limits->received > maxBytes) {
            limits->exceeded = kTooLarge;
            reply->abort();
            return;
        }
        onData(chunk);
    });

    QObject::connect(reply, &QNetworkReply::finished, context, [reply, limits, onDone] {
        reply->deleteLater();
        if (limits->exceeded)
            return onDone(limits->exceeded);
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (status.isValid() && status.toInt() >= 400)
            return onDone(Failure{status.toInt(),
                                  QString::fromLatin1(reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray())});
        if (reply->error() != QNetworkReply::NoError)
            return onDone(FailureOf(reply->error()));
        onDone(std::nullopt);
    });
}

// A whole transfer in a thread of its own, with its own manager and event loop;
// the calling thread waits for that thread, so none of its events run meanwhile.
std::pair<Outcome, QByteArray> TransferBlocking(const QString& text, int timeoutMs, qint64 maxBytes)
{
    const std::optional<QUrl> url = WebUrl(text);
    if (!url)
        return {kUnsupportedUrl, {}};
    Outcome outcome;
    QByteArray body;
    std::unique_ptr<QThread> thread(QThread::create([&] {
        QNetworkAccessManager manager;
        QEventLoop loop;
        StartTransfer(
            manager, *url, timeoutMs, maxBytes, [&body](const QByteArray& chunk) { body += chunk; }, &loop,
            [&](Outcome result) {
                outcome = result;
                loop.quit();
            });
        loop.exec();
    }));
    thread->start();
    thread->wait();
    if (outcome)
        body.clear();
    return {outcome, body};
}

} // namespace

Inet::Inet(QObject* parent)
    : QObject(parent)
    , manager(new QNetworkAccessManager(this))
{
    QNetworkProxyFactory::setUseSystemConfiguration(true);
}

// The manager is a child: it goes, with every transfer still running, after
// this object's connections are gone, so no late notification reaches it.
Inet::~Inet() = default;

void Inet::Fetch(const QString& text)
{
    const quint64 serial = ++latestFetch;
    const std::optional<QUrl> url = WebUrl(text);
    if (!url) {
        // Nothing to wait for; the failure is reported through the event loop.
        executing = false;
        QMetaObject::invokeMethod(this, [this] { ReportFailure(kUnsupportedUrl.code, kUnsupportedUrl.text); },
                                  Qt::QueuedConnection);
        return;
    }
    executing = true;
    StartTransfer(
        *manager, *url, kLifeLimitMs, -1, [](const QByteArray&) {}, this, [this, serial](Outcome outcome) {
            if (outcome)
                ReportFailure(outcome->code, outcome->text);
            if (serial == latestFetch) {
                executing = false;
                emit TransferFinished();
            }
        });
}

std::optional<QByteArray> Inet::FetchBytes(const QString& url, int timeoutMs, qint64 maxBytes)
{
    auto [outcome, body] = TransferBlocking(url, timeoutMs, maxBytes);
    if (outcome) {
        // The error state reaches its handler through the event loop, once the caller is done.
        QMetaObject::invokeMethod(this, [this, failure = *outcome] { ReportFailure(failure.code, failure.text); },
                                  Qt::QueuedConnection);
        return std::nullopt;
    }
    return body;
}

std::optional<QString> Inet::FetchText(const QString& url, int timeoutMs, qint64 maxBytes)
{
    const std::optional<QByteArray> body = FetchBytes(url, timeoutMs, maxBytes);
    if (!body)
        return std::nullopt;
    return QString::fromUtf8(*body);
}

bool Inet::StillExecuting() const
{
    return executing;
}

qint32 Inet::ResponseCode() const
{
    return responseCode;
}

QString Inet::ResponseText() const
{
    return responseText;
}

void Inet::ReportFailure(qint32 code, const QString& text)
{
    responseCode = code;
    responseText = text;
    emit StateChanged(kErrorState);
}
