#include "net/HttpTransfer.h"

#include "Version.h"

#include <QNetworkCookie>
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

bool IsSecure(const QUrl& url)
{
    return url.scheme() == QLatin1String("https");
}

int DefaultPort(const QUrl& url)
{
    return IsSecure(url) ? 443 : 80;
}

quint16 PortOf(const QUrl& url)
{
    return static_cast<quint16>(url.port(DefaultPort(url)));
}

// Same scheme, host and port.
bool SameOrigin(const QUrl& a, const QUrl& b)
{
    return a.scheme() == b.scheme() && a.host() == b.host() && PortOf(a) == PortOf(b);
}

// The value of an Authorization or Proxy-Authorization header; nothing without a user or password.
QByteArray BasicCredentials(const QString& user, const QString& password)
{
    if (user.isEmpty() && password.isEmpty())
        return {};
    return "Basic " + (user + u':' + password).toUtf8().toBase64();
}

// The Host header: the host in its ASCII form, an IPv6 address in brackets,
// and the port unless it is the scheme's own.
QByteArray HostHeader(const QUrl& url)
{
    QByteArray host = url.host(QUrl::FullyEncoded).toLatin1();
    if (host.contains(':'))
        host = '[' + host + ']';
    if (PortOf(url) != DefaultPort(url))
        host += ':' + QByteArray::number(url.port());
    return host;
}

// A redirect's target: bytes outside ASCII are taken as they came, not as
// UTF-8, and sent percent-encoded (an é in Latin-1 as %E9, in UTF-8 as %C3%A9).
QUrl RedirectTarget(const QUrl& from, const QByteArray& location)
{
    QByteArray encoded;
    for (const char c : location) {
        const auto byte = static_cast<uchar>(c);
        encoded += byte > 0x7E ? '%' + QByteArray::number(byte, 16).toUpper() : QByteArray(1, c);
    }
    return from.resolved(QUrl::fromEncoded(encoded));
}

// fields: further header lines, each with its line break.
QByteArray RequestHead(const QUrl& url, bool viaWebProxy, const QByteArray& fields)
{
    // A web proxy is given the whole address; a server the path and query.
    QUrl target = url;
    if (target.path().isEmpty())
        target.setPath(QStringLiteral("/"));
    const QUrl::FormattingOptions parts
        = viaWebProxy ? QUrl::RemoveUserInfo : QUrl::RemoveScheme | QUrl::RemoveAuthority;
    QByteArray head = "GET " + target.toEncoded(parts | QUrl::RemoveFragment) + " HTTP/1.1\r\nHost: "
        + HostHeader(url) + "\r\nUser-Agent: Tolvar/" TOLVAR_VERSION "\r\nAccept: */*\r\nConnection: close\r\n";
    return head + fields + "\r\n";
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

HttpTransfer::HttpTransfer(const QUrl& url_, int lifeMs, qint64 maxBodyBytes_, BodySink onBody_, DoneHandler onDone_,
                           QObject* parent)
    : QObject(parent)
    , maxBodyBytes(maxBodyBytes_)
    , onBody(std::move(onBody_))
    , onDone(std::move(onDone_))
    , origin(url_)
    , credentials(BasicCredentials(url_.userName(QUrl::FullyDecoded), url_.password(QUrl::FullyDecoded)))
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
    const bool secure = IsSecure(url);
    if (secure && !QSslSocket::supportsSsl())
        return Finish(kSecureConnectionFailed);

    // A web proxy takes plain http requests itself; https goes through it in a
    // tunnel, as through any other kind of proxy.
    const QNetworkProxy proxy
        = QNetworkProxyFactory::proxyForQuery(QNetworkProxyQuery(url)).value(0, QNetworkProxy::NoProxy);
    const bool webProxy = proxy.type() == QNetworkProxy::HttpProxy || proxy.type() == QNetworkProxy::HttpCachingProxy;
    viaWebProxy = webProxy && !secure;
    proxyAuthorization = viaWebProxy ? BasicCredentials(proxy.user(), proxy.password()) : QByteArray();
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
    const quint16 port = viaWebProxy ? proxy.port() : PortOf(url);
    if (secure)
        static_cast<QSslSocket*>(socket)->connectToHostEncrypted(host, port);
    else
        socket->connectToHost(host, port);
}

// The URL's credentials go to its own origin only (through a web proxy, to the
// server behind it, never as the proxy's own); the cookies that this transfer
// received go wherever their domain and path match.
void HttpTransfer::SendRequest()
{
    QByteArray fields;
    const auto add = [&fields](const QByteArray& name, const QByteArray& value) {
        if (!value.isEmpty())
            fields += name + ": " + value + "\r\n";
    };
    add("Authorization", SameOrigin(url, origin) ? credentials : QByteArray());
    add("Proxy-Authorization", proxyAuthorization);
    QList<QByteArray> cookieList;
    for (const QNetworkCookie& cookie : cookies.cookiesForUrl(url))
        cookieList.append(cookie.toRawForm(QNetworkCookie::NameAndValueOnly));
    add("Cookie", cookieList.join("; "));
    socket->write(RequestHead(url, viaWebProxy, fields));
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
    outcome.reason = ShownHeaderText(reader->Reason(), kMaxShownReasonChars);
    for (const QByteArray& setCookie : reader->SetCookies())
        cookies.setCookiesFromUrl(QNetworkCookie::parseCookies(setCookie), url);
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
    const QUrl next = RedirectTarget(url, reader->Location());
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
