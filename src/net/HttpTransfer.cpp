#include "net/HttpTransfer.h"

#include "Version.h"

#include <QNetworkProxyFactory>
#include <QSslSocket>
#include <QTcpSocket>

#include <utility>

using namespace TransferFailures;

namespace {

// What is read from the socket at a time; every readyRead empties its buffer.
constexpr qint64 kReadChunk = 64 * 1024;

bool IsRedirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The Host header: the host in its ASCII form, an IPv6 address in brackets,
// and the port unless it is the scheme's own.
QByteArray HostHeader(const QUrl& url)
{
    QByteArray host = url.host(QUrl::FullyEncoded).toLatin1();
    if (host.contains(':'))
        host = '[' + host + ']';
    const int defaultPort = url.scheme() == QLatin1String("https") ? 443 : 80;
    if (url.port(defaultPort) != defaultPort)
        host += ':' + QByteArray::number(url.port());
    return host;
}

// proxyAuthorization: the credentials for a web proxy that takes the request
// itself, or nothing.
QByteArray RequestHead(const QUrl& url, bool viaWebProxy, const QByteArray& proxyAuthorization)
{
    // A web proxy is given the whole address; a server the path and query.
    QUrl target = url;
    if (target.path().isEmpty())
        target.setPath(QStringLiteral("/"));
    const QUrl::FormattingOptions parts
        = viaWebProxy ? QUrl::RemoveUserInfo : QUrl::RemoveScheme | QUrl::RemoveAuthority;
    QByteArray head = "GET " + target.toEncoded(parts | QUrl::RemoveFragment) + " HTTP/1.1\r\nHost: "
        + HostHeader(url) + "\r\nUser-Agent: Tolvar/" TOLVAR_VERSION "\r\nAccept: */*\r\nConnection: close\r\n";
    if (!proxyAuthorization.isEmpty())
        head += "Proxy-Authorization: " + proxyAuthorization + "\r\n";
    return head + "\r\n";
}

TransferFailure FailureOf(QAbstractSocket::SocketError error, bool viaWebProxy)
{
    switch (error) {
    case QAbstractSocket::HostNotFoundError:
        return viaWebProxy ? kProxyFailed : kHostNotFound;
    case QAbstractSocket::ConnectionRefusedError:
        return viaWebProxy ? kProxyFailed : kConnectionRefused;
    case QAbstractSocket::SocketTimeoutError:
        return kTimedOut;
    case QAbstractSocket::SslHandshakeFailedError:
    case QAbstractSocket::SslInternalError:
    case QAbstractSocket::SslInvalidUserDataError:
        return kSecureConnectionFailed;
    case QAbstractSocket::ProxyAuthenticationRequiredError:
    case QAbstractSocket::ProxyConnectionRefusedError:
    case QAbstractSocket::ProxyConnectionClosedError:
    case QAbstractSocket::ProxyConnectionTimeoutError:
    case QAbstractSocket::ProxyNotFoundError:
    case QAbstractSocket::ProxyProtocolError:
        return kProxyFailed;
    default:
        return kNetworkError;
    }
}

} // namespace

std::optional<QUrl> WebUrl(const QString& text)
{
    const QUrl url = QUrl::fromUserInput(text.trimmed());
    if (!url.isValid() || url.host().isEmpty() || (url.scheme() != "http" && url.scheme() != "https"))
        return std::nullopt;
    return url;
}

HttpTransfer::HttpTransfer(const QUrl& url_, int lifeMs, qint64 maxBodyBytes_, BodySink onBody_, DoneHandler onDone_,
                           QObject* parent)
    : QObject(parent)
    , maxBodyBytes(maxBodyBytes_)
    , onBody(std::move(onBody_))
    , onDone(std::move(onDone_))
{
    lifeTimer.setSingleShot(true);
    connect(&lifeTimer, &QTimer::timeout, this, [this] { Finish(kTimedOut); });
    lifeTimer.start(lifeMs);
    // The first request starts from the event loop, so that even a transfer that
    // fails at once ends after its caller has it (and waits for it).
    QMetaObject::invokeMethod(this, [this, url_] { Request(url_); }, Qt::QueuedConnection);
}

HttpTransfer::~HttpTransfer()
{
    CloseConnection();
}

// Each request, the first and each redirect's, goes out on a connection of its own.
void HttpTransfer::Request(const QUrl& target)
{
    CloseConnection();
    url = target;
    outcome.status = 0;
    outcome.reason.clear();
    const bool secure = url.scheme() == QLatin1String("https");
    if (secure && !QSslSocket::supportsSsl())
        return Finish(kSecureConnectionFailed);

    // A web proxy takes plain http requests itself; https goes through it in a
    // tunnel, as through any other kind of proxy.
    const QNetworkProxy proxy
        = QNetworkProxyFactory::proxyForQuery(QNetworkProxyQuery(url)).value(0, QNetworkProxy::NoProxy);
    const bool webProxy = proxy.type() == QNetworkProxy::HttpProxy || proxy.type() == QNetworkProxy::HttpCachingProxy;
    viaWebProxy = webProxy && !secure;
    proxyAuthorization = viaWebProxy && !proxy.user().isEmpty()
        ? "Basic " + (proxy.user() + u':' + proxy.password()).toUtf8().toBase64()
        : QByteArray();
    socket = secure ? new QSslSocket(this) : new QTcpSocket(this);
    if (viaWebProxy)
        socket->setProxy(QNetworkProxy::NoProxy);
    else if (proxy.type() == QNetworkProxy::HttpCachingProxy)
        socket->setProxy(QNetworkProxy(QNetworkProxy::HttpProxy, proxy.hostName(), proxy.port(), proxy.user(),
                                       proxy.password()));
    else
        socket->setProxy(proxy);

    reader.emplace([this](QByteArrayView chunk) {
        bodyBytes += chunk.size();
        if (maxBodyBytes >= 0 && bodyBytes > maxBodyBytes)
            bodyTooLarge = true;
        else
            onBody(chunk);
    });
    if (secure)
        connect(static_cast<QSslSocket*>(socket), &QSslSocket::encrypted, this, &HttpTransfer::SendRequest);
    else
        connect(socket, &QTcpSocket::connected, this, &HttpTransfer::SendRequest);
    connect(socket, &QIODevice::readyRead, this, &HttpTransfer::ReadReply);
    connect(socket, &QAbstractSocket::errorOccurred, this, &HttpTransfer::SocketFailed);
    connect(socket, &QAbstractSocket::disconnected, this, &HttpTransfer::ConnectionEnded);
    const QString host = viaWebProxy ? proxy.hostName() : url.host();
    const quint16 port = viaWebProxy ? proxy.port() : static_cast<quint16>(url.port(secure ? 443 : 80));
    if (secure)
        static_cast<QSslSocket*>(socket)->connectToHostEncrypted(host, port);
    else
        socket->connectToHost(host, port);
}

void HttpTransfer::SendRequest()
{
    socket->write(RequestHead(url, viaWebProxy, proxyAuthorization));
}

void HttpTransfer::ReadReply()
{
    const QTcpSocket* from = socket;
    char buffer[kReadChunk];
    // A redirect or the end of the transfer replaces or closes the socket: stop reading it then.
    while (!done && socket == from) {
        const qint64 size = socket->read(buffer, sizeof buffer);
        if (size <= 0)
            return;
        Take(QByteArrayView(buffer, size));
    }
}

void HttpTransfer::Take(QByteArrayView data)
{
    while (!done) {
        const bool inHead = reader->State() == HttpReplyReader::Progress::Head;
        data = data.sliced(reader->Read(data));
        switch (reader->State()) {
        case HttpReplyReader::Progress::Head:
            return;
        case HttpReplyReader::Progress::HeadTooLarge:
            return Finish(kTooLarge);
        case HttpReplyReader::Progress::Malformed:
            return Finish(kNetworkError);
        case HttpReplyReader::Progress::Truncated:
            return Finish(kConnectionClosed);
        case HttpReplyReader::Progress::Body:
        case HttpReplyReader::Progress::Complete:
            if (inHead && !HeadCame())
                return;
            if (bodyTooLarge)
                return Finish(kTooLarge);
            if (reader->State() == HttpReplyReader::Progress::Complete)
                return Finish(std::nullopt);
            if (data.isEmpty())
                return;
            break;
        }
    }
}

// Looks at a reply's head before its body; false when the transfer goes no
// further on this connection.
bool HttpTransfer::HeadCame()
{
    outcome.status = reader->Status();
    outcome.reason = QString::fromLatin1(reader->Reason());
    if (IsRedirect(outcome.status) && !reader->Location().isEmpty()) {
        Redirect();
        return false;
    }
    if (maxBodyBytes >= 0 && reader->ContentLength().value_or(0) > maxBodyBytes) {
        Finish(kTooLarge);
        return false;
    }
    return true;
}

void HttpTransfer::Redirect()
{
    const QUrl next = url.resolved(QUrl::fromEncoded(reader->Location()));
    if (!next.isValid() || next.host().isEmpty() || (next.scheme() != "http" && next.scheme() != "https"))
        return Finish(kUnsupportedUrl);
    if (redirectsLeft-- == 0 || (url.scheme() == "https" && next.scheme() == "http"))
        return Finish(kRedirectRefused);
    Request(next);
}

void HttpTransfer::SocketFailed(QAbstractSocket::SocketError error)
{
    // The server closed or reset the connection: what came before may be the whole reply.
    if (error == QAbstractSocket::RemoteHostClosedError)
        return ConnectionEnded();
    Finish(FailureOf(error, viaWebProxy));
}

void HttpTransfer::ConnectionEnded()
{
    const QTcpSocket* from = socket;
    ReadReply();
    // What was left to read may have finished the transfer, or redirected it.
    if (done || socket != from)
        return;
    reader->End();
    Take({});
}

void HttpTransfer::Finish(std::optional<TransferFailure> failure)
{
    if (done)
        return;
    done = true;
    lifeTimer.stop();
    CloseConnection();
    outcome.failure = std::move(failure);
    // A status of 400 or more is the failure itself.
    if (!outcome.failure && outcome.status >= 400)
        outcome.failure = TransferFailure{outcome.status, outcome.reason};
    onDone(outcome);
    deleteLater();
}

// Closes the connection at once, without waiting for unsent data, so a server
// that keeps sending is cut off; the socket goes once its signals are done.
void HttpTransfer::CloseConnection()
{
    if (!socket)
        return;
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
    socket = nullptr;
}
