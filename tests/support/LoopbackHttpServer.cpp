/*
 * Serves scripted HTTP/1.1 answers from a thread of its own. The test's thread stores routes and
 * reads the recorded requests under one mutex, and the counters and the reset switch are atomics.
 * A connection goes from Accept, which gathers bytes until ParseHead finds a whole head, to
 * Respond, which records the request, picks the route and writes. The sockets are used only in the
 * server's thread, whose loop starts in the constructor and is ended and joined in the destructor.
 */
#include "support/LoopbackHttpServer.h"

#include "support/LoopbackCertificate.h"

#include <QEventLoop>
#include <QMutexLocker>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <future>
#include <memory>
#include <optional>

#ifdef Q_OS_WIN
#include <winsock2.h>
#else
#include <sys/socket.h>
#endif

namespace {

// Also the measure of the send queue: SendForever stops queuing at four of these, 262144 bytes.
constexpr qint64 kStreamChunk = 64 * 1024;

QByteArray StatusLine(int status, const QByteArray& reason)
{
    return "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason + "\r\n";
}

// The request head, once the blank line after the headers has come in.
std::optional<LoopbackHttpServer::Request> ParseHead(const QByteArray& buffer)
{
    // Bytes after the blank line are ignored, so a request is answered without waiting for its
    // body.
    const qsizetype end = buffer.indexOf("\r\n\r\n");
    if (end < 0)
        return std::nullopt;
    // Splitting at the line feed leaves a carriage return on each line, which trimmed() drops.
    const QList<QByteArray> lines = buffer.left(end).split('\n');
    const QList<QByteArray> requestLine = lines.front().trimmed().split(' ');
    LoopbackHttpServer::Request request;
    // value() gives an empty array for a missing field, so a malformed request line does not index
    // past the list.
    request.method = requestLine.value(0);
    request.target = requestLine.value(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon > 0)
            request.headers[lines[i].left(colon).trimmed().toLower()] = lines[i].mid(colon + 1).trimmed();
    }
    return request;
}

} // namespace

LoopbackHttpServer::LoopbackHttpServer(Security security_)
    : security(security_)
{
    // The constructor waits on this promise, so loop, server and port are set before the caller
    // can use them.
    std::promise<void> listening;
    thread = std::thread([this, &listening] {
        QEventLoop events;
        loop = &events;
        if (security == Security::Tls) {
            auto* secure = new QSslServer;
            QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
            configuration.setLocalCertificate(Certificate());
            configuration.setPrivateKey(QSslKey(QByteArray(kLoopbackKeyPem), QSsl::Rsa));
            secure->setSslConfiguration(configuration);
            server = secure;
        } else {
            server = new QTcpServer;
        }
        // Port 0 lets the system pick a free port, known only after listen().
        server->listen(QHostAddress::LocalHost, 0);
        port = server->serverPort();
        // A connection is pending once it is accepted, and over TLS once its handshake is done.
        QObject::connect(server, &QTcpServer::pendingConnectionAvailable, server, [this] { Accept(); });
        listening.set_value();
        events.exec();
        // The sockets are children of the server and go with it, in their own thread.
        delete server;
    });
    listening.get_future().wait();
}

LoopbackHttpServer::~LoopbackHttpServer()
{
    // Queued, the quit runs inside the loop, so it works even if exec() has not begun yet; a
    // direct call before exec() would be lost.
    QMetaObject::invokeMethod(loop, &QEventLoop::quit, Qt::QueuedConnection);
    // Joined, the thread has also freed its thread-local data (the TLS library's
    // among it), which a leak check at the program's end would otherwise find.
    thread.join();
}

QByteArray LoopbackHttpServer::Response(int status, const QByteArray& reason, const QByteArray& body,
                                        const Headers& headers)
{
    QByteArray response = StatusLine(status, reason);
    // The length counts bytes of the body: "hello" gives 5. Extra headers are added after these
    // two and do not replace them.
    response += "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n";
    for (const auto& [name, value] : headers)
        response += name + ": " + value + "\r\n";
    return response + "\r\n" + body;
}

void LoopbackHttpServer::Answer(const QString& path, int status, const QByteArray& reason, const QByteArray& body,
                                const Headers& headers)
{
    AnswerRaw(path, Response(status, reason, body, headers));
}

void LoopbackHttpServer::AnswerRaw(const QString& path, const QByteArray& response)
{
    // The bytes are captured by value because the function runs later, in the server's thread,
    // when the caller's array may be gone.
    AnswerWith(path, [response](const Request&) { return response; });
}

void LoopbackHttpServer::AnswerWith(const QString& path, std::function<QByteArray(const Request&)> answer)
{
    SetRoute(path, {Behaviour::Answer, std::move(answer)});
}

void LoopbackHttpServer::NeverAnswer(const QString& path)
{
    SetRoute(path, {Behaviour::NeverAnswer, {}});
}

void LoopbackHttpServer::StreamForever(const QString& path)
{
    SetRoute(path, {Behaviour::StreamForever, {}});
}

void LoopbackHttpServer::FloodHeaders(const QString& path)
{
    SetRoute(path, {Behaviour::FloodHeaders, {}});
}

QString LoopbackHttpServer::Url(const QString& path) const
{
    // The path goes in last, so a "%20" in it is not taken for a place marker by a later arg(). It
    // needs its own leading slash.
    return QStringLiteral("%1://127.0.0.1:%2%3")
        .arg(security == Security::Tls ? "https" : "http")
        .arg(port)
        .arg(path);
}

QSslCertificate LoopbackHttpServer::Certificate()
{
    return QSslCertificate(QByteArray(kLoopbackCertificatePem));
}

QString LoopbackHttpServer::ClosedPortUrl()
{
    // The system picks a free port for the probe, and closing the probe leaves that port without a
    // listener.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 freePort = probe.serverPort();
    probe.close();
    return QStringLiteral("http://127.0.0.1:%1/").arg(freePort);
}

QList<LoopbackHttpServer::Request> LoopbackHttpServer::Requests() const
{
    QMutexLocker lock(&mutex);
    return requests;
}

bool LoopbackHttpServer::WaitForRequests(int count, int timeoutMs) const
{
    // Each poll takes the mutex only inside Requests(), so Respond can append between polls.
    return QTest::qWaitFor([&] { return Requests().size() >= count; }, timeoutMs);
}

void LoopbackHttpServer::SetRoute(const QString& path, Route route)
{
    QMutexLocker lock(&mutex);
    // Replaces an earlier route of the path; a request already being answered keeps the copy that
    // Respond took.
    routes[path] = std::move(route);
}

void LoopbackHttpServer::Accept()
{
    while (QTcpSocket* socket = server->nextPendingConnection()) {
        if (resetOnAccept) {
            // Lingering for no time makes the close a reset.
            const linger reset{1, 0};
#ifdef Q_OS_WIN
            setsockopt(SOCKET(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&reset),
                       sizeof reset);
#else
            setsockopt(static_cast<int>(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
#endif
            socket->abort();
            // No handler is attached yet and the connection is not counted, so the socket can be
            // deleted directly.
            delete socket;
            continue;
        }
        ++openConnections;
        // The count falls when the socket object is destroyed, which also covers sockets deleted
        // with the server at shutdown.
        QObject::connect(socket, &QObject::destroyed, [this] { --openConnections; });
        // A head may arrive in pieces, so the readyRead handler keeps what came before and parses
        // the whole buffer again each time.
        auto buffer = std::make_shared<QByteArray>();
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
            *buffer += socket->readAll();
            if (const std::optional<Request> request = ParseHead(*buffer)) {
                // One request per connection: without this, later bytes would find the same head
                // in the buffer and answer it again.
                QObject::disconnect(socket, &QTcpSocket::readyRead, socket, nullptr);
                Respond(socket, *request);
            }
        });
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}

void LoopbackHttpServer::Respond(QTcpSocket* socket, const Request& request)
{
    // The route is copied out so that the lock is released before the answer function runs; that
    // function may then call Requests() or change a route without a deadlock.
    Route route;
    {
        QMutexLocker lock(&mutex);
        requests.append(request);
        // A request to a proxy names the whole address: the path follows the authority.
        QByteArray target = request.target.split('?').front();
        if (const qsizetype scheme = target.indexOf("://"); scheme >= 0)
            target = target.mid(target.indexOf('/', scheme + 3));
        const QString path = QString::fromLatin1(target);
        route = routes.value(path, Route{Behaviour::Answer, [](const Request&) { return Response(404, "Not Found"); }});
    }
    switch (route.behaviour) {
    case Behaviour::Answer:
        socket->write(route.answer(request));
        // Closes only after the queued bytes have been sent.
        socket->disconnectFromHost();
        break;
    case Behaviour::NeverAnswer:
        break;
    case Behaviour::StreamForever:
        // There is no Content-Length, so the client can take the body as finished only when the
        // connection closes.
        SendForever(socket,
                    StatusLine(200, "OK") + "Content-Type: application/octet-stream\r\nConnection: close\r\n\r\n",
                    QByteArray(kStreamChunk, 'x'));
        break;
    case Behaviour::FloodHeaders: {
        // Whole lines fill the piece, each ended by its own line break, so repeating it never
        // makes the blank line that would end the head.
        QByteArray lines;
        for (int i = 0; lines.size() < kStreamChunk; ++i)
            lines += "X-Flood-" + QByteArray::number(i) + ": " + QByteArray(48, 'f') + "\r\n";
        SendForever(socket, StatusLine(200, "OK"), lines);
        break;
    }
    }
}

// Sends the head, then the piece again and again, as fast as the client reads it.
void LoopbackHttpServer::SendForever(QTcpSocket* socket, const QByteArray& head, const QByteArray& piece)
{
    socket->write(head);
    // Takes the piece by value, since it runs again long after this call has returned. The state
    // check ends the loop once the client has gone.
    const auto more = [this, socket, piece] {
        // Keep a little queued, so the bytes go as fast as the client reads them.
        while (socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() < 4 * kStreamChunk) {
            socket->write(piece);
            // Counts the bytes queued on the socket, without the head.
            streamed += piece.size();
        }
    };
    // Each write that drains the queue tops it up again; the direct call below queues the first
    // pieces.
    QObject::connect(socket, &QTcpSocket::bytesWritten, socket, more);
    more();
}
