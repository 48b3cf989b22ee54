#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QString>

#include <atomic>
#include <functional>
#include <thread>
#include <utility>

class QEventLoop;
class QTcpServer;

// A small HTTP/1.1 server on 127.0.0.1, on a free port, for network tests.
// It runs in a thread of its own, so it answers even while the test's thread
// is blocked in a call. Each path (the request target without its query) is
// given a behaviour; a path without one answers 404 "Not Found". Every answer
// closes its connection. Behaviours may be changed at any time.
//
//     LoopbackHttpServer server;
//     server.Answer("/ok", 200, "OK", "hello");
//     server.NeverAnswer("/silent");
//     inet.Fetch(server.Url("/ok"));
class LoopbackHttpServer final {
public:
    using Headers = QList<std::pair<QByteArray, QByteArray>>;

    struct Request {
        QByteArray method;
        QByteArray target;                 // path and query, as sent
        QMap<QByteArray, QByteArray> headers; // names in lower case
    };

    enum class Security { Plain, Tls };

    // A whole answer: the status line, the extra headers (a Location, say) and
    // the body, with its Content-Length.
    static QByteArray Response(int status, const QByteArray& reason, const QByteArray& body = {},
                               const Headers& headers = {});

    // Listening once constructed; with Tls, https with Certificate().
    explicit LoopbackHttpServer(Security security = Security::Plain);
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    // Answers with Response(status, reason, body, headers).
    void Answer(const QString& path, int status, const QByteArray& reason, const QByteArray& body = {},
                const Headers& headers = {});
    // Answers with exactly these bytes, then closes the connection.
    void AnswerRaw(const QString& path, const QByteArray& response);
    // Answers with the bytes that `answer` makes of each request; it runs in the server's thread.
    void AnswerWith(const QString& path, std::function<QByteArray(const Request&)> answer);
    // Reads the request and never answers; the connection stays open.
    void NeverAnswer(const QString& path);
    // Answers 200 "OK" with a body that never ends, sent as fast as the client reads it.
    void StreamForever(const QString& path);
    // Sends "HTTP/1.1 200 OK" and then header lines that never end, as fast as the client reads them.
    void FloodHeaders(const QString& path);
    // While on, every connection is reset as soon as it is accepted, before its request is read.
    void ResetOnAccept(bool on) { resetOnAccept = on; }

    quint16 Port() const { return port; }
    // "http://127.0.0.1:<port>" (https with Tls) followed by the path.
    QString Url(const QString& path) const;
    // The self-signed certificate of a Tls server, which nothing trusts unless told.
    static class QSslCertificate Certificate();
    // A URL on 127.0.0.1 where nothing listens.
    static QString ClosedPortUrl();

    // The requests received so far, oldest first.
    QList<Request> Requests() const;
    // Runs the caller's event loop until `count` requests have come in; false after timeoutMs.
    bool WaitForRequests(int count, int timeoutMs = 5000) const;
    // Bytes written so far by StreamForever and FloodHeaders paths.
    qint64 BytesStreamed() const { return streamed; }
    // Connections that neither side has closed yet.
    int OpenConnections() const { return openConnections; }

private:
    enum class Behaviour { Answer, NeverAnswer, StreamForever, FloodHeaders };
    struct Route {
        Behaviour behaviour = Behaviour::Answer;
        std::function<QByteArray(const Request&)> answer; // for Behaviour::Answer
    };

    void SetRoute(const QString& path, Route route);
    void Accept();
    void Respond(class QTcpSocket* socket, const Request& request);
    void SendForever(QTcpSocket* socket, const QByteArray& head, const QByteArray& piece);

    std::thread thread;
    QEventLoop* loop = nullptr; // runs in `thread`, which owns the server
    QTcpServer* server = nullptr;
    quint16 port = 0;
    Security security;
    mutable QMutex mutex;
    QMap<QString, Route> routes;
    QList<Request> requests;
    std::atomic<qint64> streamed{0};
    std::atomic<int> openConnections{0};
    std::atomic<bool> resetOnAccept{false};
};
