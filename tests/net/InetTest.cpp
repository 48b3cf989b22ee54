#include "net/Inet.h"
#include "support/LoopbackHttpServer.h"

#include "Version.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QHash>
#include <QSet>
#include <QSslConfiguration>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

struct ErrorState {
    qint32 code;
    QString text;
    friend bool operator==(const ErrorState&, const ErrorState&) = default;
};

// Records every error state with the response code and text read at that moment.
struct ErrorRecorder {
    explicit ErrorRecorder(Inet& inet)
    {
        QObject::connect(&inet, &Inet::StateChanged, &inet, [this, &inet](qint16 state) {
            if (state == Inet::kErrorState)
                errors.push_back({inet.ResponseCode(), inet.ResponseText()});
        });
    }
    std::vector<ErrorState> errors;
};

void PrintTo(const ErrorState& e, std::ostream* os)
{
    *os << e.code << "," << e.text.toStdString();
}

// The address sanitizer holds freed memory back for a while, so the process's
// size says nothing about what is kept there.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TOLVAR_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(TOLVAR_ASAN)
constexpr bool kResidentSizeMeaningful = false;
#else
constexpr bool kResidentSizeMeaningful = true;
#endif

qint64 ResidentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    status.open(QIODevice::ReadOnly);
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').front().toLongLong();
    return 0;
}

using Request = LoopbackHttpServer::Request;

// The URL's user and password, as a job's URL may carry them, and the
// credentials they make.
constexpr char kUserInfo[] = "user:p%40ss@";
const QByteArray kAuthorization = "Basic " + QByteArray("user:p@ss").toBase64();

QString WithUserInfo(const QString& url, const QString& userInfo)
{
    return QString(url).replace(QLatin1String("://"), "://" + userInfo);
}

using Answer = std::function<QByteArray(const Request&)>;

// An answer that depends on the request: `answer` when each of the headers
// (names in lower case) has its value, an empty value meaning that the header
// is missing; else 400 with the header that was wrong as its reason phrase.
Answer Expecting(const QMap<QByteArray, QByteArray>& headers,
                 const QByteArray& answer = LoopbackHttpServer::Response(200, "OK"))
{
    return [headers, answer](const Request& request) {
        for (auto it = headers.begin(); it != headers.end(); ++it)
            if (request.headers.value(it.key()) != it.value())
                return LoopbackHttpServer::Response(400, it.key() + ": " + request.headers.value(it.key()));
        return answer;
    };
}

QByteArray RedirectTo(const QByteArray& location, const LoopbackHttpServer::Headers& headers = {})
{
    return LoopbackHttpServer::Response(302, "Found", {},
                                        headers + LoopbackHttpServer::Headers{{"Location", location}});
}

class InetTest : public ::testing::Test {
protected:
    InetTest()
    {
        QObject::connect(&inet, &Inet::FetchEnded, &inet, [this](quint64 fetch, const TransferOutcome& outcome, qint64) {
            ended.insert(fetch, outcome);
        });
    }

    // Waits for the end of the fetch; its outcome, or nothing when it has not
    // ended within timeoutMs. Its error state, if any, came just before.
    std::optional<TransferOutcome> WaitForEnd(quint64 fetch, int timeoutMs = 5000)
    {
        if (!ended.contains(fetch)) {
            QEventLoop loop;
            QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
            QObject::connect(&inet, &Inet::FetchEnded, &loop, [&](quint64 end) {
                if (end == fetch)
                    loop.quit();
            });
            loop.exec();
        }
        if (!ended.contains(fetch))
            return std::nullopt;
        return ended.value(fetch);
    }
    std::optional<TransferOutcome> Fetched(const QString& url) { return WaitForEnd(inet.Fetch(url)); }

    // Delivers what a blocking fetch left in the event queue: its error state, if any.
    void DeliverPosted() { QCoreApplication::sendPostedEvents(&inet, QEvent::MetaCall); }

    LoopbackHttpServer server;
    Inet inet;
    ErrorRecorder recorder{inet};
    QHash<quint64, TransferOutcome> ended;
};

struct FetchCase {
    const char* name;
    std::function<QString(LoopbackHttpServer&)> setUp; // returns the URL to fetch
    std::optional<ErrorState> error;
};

TEST_F(InetTest, FetchEndsWithTheRightErrorState)
{
    LoopbackHttpServer other;
    const std::vector<FetchCase> cases = {
        {"200 answer",
         [](LoopbackHttpServer& s) { s.Answer("/ok", 200, "OK", "hello"); return s.Url("/ok"); },
         std::nullopt},
        {"redirect followed",
         [](LoopbackHttpServer& s) {
             s.Answer("/ok", 200, "OK", "hello");
             s.Answer("/moved", 302, "Found", {}, {{"Location", s.Url("/ok").toLatin1()}});
             return s.Url("/moved");
         },
         std::nullopt},
        {"404", [](LoopbackHttpServer& s) { s.Answer("/gone", 404, "Not Found"); return s.Url("/gone"); },
         ErrorState{404, "Not Found"}},
        {"500", [](LoopbackHttpServer& s) { s.Answer("/bad", 500, "Internal Server Error"); return s.Url("/bad"); },
         ErrorState{500, "Internal Server Error"}},
        {"status without reason phrase", [](LoopbackHttpServer& s) { s.Answer("/bare", 503, ""); return s.Url("/bare"); },
         ErrorState{503, ""}},
        {"closed port", [](LoopbackHttpServer&) { return LoopbackHttpServer::ClosedPortUrl(); },
         ErrorState{3, "Connection refused"}},
        {"chunked body",
         [](LoopbackHttpServer& s) {
             s.AnswerRaw("/chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n");
             return s.Url("/chunked");
         },
         std::nullopt},
        {"body to the end of the connection",
         [](LoopbackHttpServer& s) {
             s.AnswerRaw("/toclose", "HTTP/1.0 200 OK\r\n\r\nhello");
             return s.Url("/toclose");
         },
         std::nullopt},
        {"headers that never end",
         [](LoopbackHttpServer& s) { s.FloodHeaders("/flood"); return s.Url("/flood"); },
         ErrorState{8, "Reply too large"}},
        {"reply cut in its head",
         [](LoopbackHttpServer& s) { s.AnswerRaw("/cut", "HTTP/1.1 200 OK\r\nContent-"); return s.Url("/cut"); },
         ErrorState{4, "Connection closed"}},
        {"no HTTP reply",
         [](LoopbackHttpServer& s) {
             s.AnswerRaw("/junk", "SSH-2.0-OpenSSH\r\n");
             return s.Url("/junk");
         },
         ErrorState{10, "Network error"}},
        {"redirect loop",
         [](LoopbackHttpServer& s) {
             s.Answer("/loop", 302, "Found", {}, {{"Location", "/loop"}});
             return s.Url("/loop");
         },
         ErrorState{9, "Redirect refused"}},
        {"redirect to a file",
         [](LoopbackHttpServer& s) {
             s.Answer("/tofile", 301, "Moved Permanently", {}, {{"Location", "file:///etc/passwd"}});
             return s.Url("/tofile");
         },
         ErrorState{1, "Unsupported URL"}},
        {"credentials from the URL on each request to its origin",
         [](LoopbackHttpServer& s) {
             s.AnswerWith("/private", Expecting({{"authorization", kAuthorization}}, RedirectTo("/status")));
             s.AnswerWith("/status", Expecting({{"authorization", kAuthorization}}));
             return WithUserInfo(s.Url("/private"), kUserInfo);
         },
         std::nullopt},
        {"credentials never go to another origin after a redirect",
         [&other](LoopbackHttpServer& s) {
             s.AnswerWith("/away",
                          Expecting({{"authorization", kAuthorization}}, RedirectTo(other.Url("/ok").toLatin1())));
             other.AnswerWith("/ok", Expecting({{"authorization", ""}}));
             return WithUserInfo(s.Url("/away"), kUserInfo);
         },
         std::nullopt},
        {"a redirect to bytes that are not UTF-8 sends them as they came",
         [](LoopbackHttpServer& s) {
             s.AnswerRaw("/latin", RedirectTo("/caf\xe9"));
             s.Answer("/caf%E9", 200, "OK");
             return s.Url("/latin");
         },
         std::nullopt},
        {"a redirect in UTF-8",
         [](LoopbackHttpServer& s) {
             s.AnswerRaw("/utf8", RedirectTo("/caf\xc3\xa9?q=\xc3\xa9"));
             s.Answer("/caf%C3%A9", 200, "OK");
             return s.Url("/utf8");
         },
         std::nullopt},
        {"a cookie set by a redirect comes back with the next request",
         [](LoopbackHttpServer& s) {
             s.AnswerWith("/check", [](const Request& request) {
                 return request.headers.value("cookie") == "session=1"
                     ? LoopbackHttpServer::Response(200, "OK")
                     : RedirectTo("/check", {{"Set-Cookie", "session=1; Path=/; HttpOnly"}});
             });
             return s.Url("/check");
         },
         std::nullopt},
        {"cookies go where their domain and path match",
         [](LoopbackHttpServer& s) {
             s.AnswerRaw("/login", RedirectTo("/public/page", {{"Set-Cookie", "all=1"},
                                                               {"Set-Cookie", "inner=2; Path=/private"},
                                                               {"Set-Cookie", "foreign=3; Domain=tolvar.invalid"}}));
             s.AnswerWith("/public/page", Expecting({{"cookie", "all=1"}}, RedirectTo("/private/page")));
             s.AnswerWith("/private/page", Expecting({{"cookie", "inner=2; all=1"}}));
             return s.Url("/login");
         },
         std::nullopt},
        {"a transfer starts without the cookies of earlier ones",
         [](LoopbackHttpServer& s) {
             s.AnswerWith("/fresh", Expecting({{"cookie", ""}}));
             return s.Url("/fresh");
         },
         std::nullopt},
        {"reason phrase in UTF-8",
         [](LoopbackHttpServer& s) { s.Answer("/nao", 404, "N\xc3\xa3o encontrado"); return s.Url("/nao"); },
         ErrorState{404, QStringLiteral(u"Não encontrado")}},
        {"reason phrase in Latin-1",
         [](LoopbackHttpServer& s) { s.Answer("/nao1", 404, "N\xe3o encontrado"); return s.Url("/nao1"); },
         ErrorState{404, QStringLiteral(u"Não encontrado")}},
        {"control characters in a reason phrase are spaces",
         [](LoopbackHttpServer& s) {
             s.Answer("/forged", 404, "Bad\x1b[31mRed\rFAKE 12/17/26 00:00:00 ==> http://forged/ \x07\x7f\xc2\x9b.");
             return s.Url("/forged");
         },
         ErrorState{404, "Bad [31mRed FAKE 12/17/26 00:00:00 ==> http://forged/    ."}},
        {"a long reason phrase is cut",
         [](LoopbackHttpServer& s) { s.Answer("/long", 500, QByteArray(1000, 'r')); return s.Url("/long"); },
         ErrorState{500, QString(200, 'r')}},
        {"a NUL in a reason phrase makes the reply malformed",
         [](LoopbackHttpServer& s) {
             s.AnswerRaw("/nul", QByteArray("HTTP/1.1 404 Not") + '\0' + "Found\r\nContent-Length: 0\r\n\r\n");
             return s.Url("/nul");
         },
         ErrorState{10, "Network error"}},
        {"a NUL in a header makes the reply malformed",
         [](LoopbackHttpServer& s) {
             s.AnswerRaw("/nulcookie", RedirectTo("/ok", {{"Set-Cookie", QByteArray("a=a") + '\0' + "b"}}));
             return s.Url("/nulcookie");
         },
         ErrorState{10, "Network error"}},
        {"cookies with control characters are not kept",
         [](LoopbackHttpServer& s) {
             s.AnswerRaw("/controls", RedirectTo("/controls/next", {{"Set-Cookie", "a=a\x01" "b"},
                                                                    {"Set-Cookie", "b=a\x7f" "b"},
                                                                    {"Set-Cookie", "c=a\x1b[31mb"},
                                                                    {"Set-Cookie", "ok=1"}}));
             s.AnswerWith("/controls/next", Expecting({{"cookie", "ok=1"}}));
             return s.Url("/controls");
         },
         std::nullopt},
    };
    for (const FetchCase& c : cases) {
        SCOPED_TRACE(c.name);
        recorder.errors.clear();
        ASSERT_TRUE(Fetched(c.setUp(server)));
        EXPECT_EQ(recorder.errors, c.error ? std::vector<ErrorState>{*c.error} : std::vector<ErrorState>{});
    }
}

// The same reply must come to the same result, however its bytes and the close fall.
TEST_F(InetTest, LengthBeyondWhatCameIsAClosedConnectionEveryTime)
{
    server.AnswerRaw("/huge", "HTTP/1.1 200 OK\r\nContent-Length: 9223372036854775807\r\n\r\n0123456789abcdef");
    for (int visit = 0; visit < 6; ++visit) {
        SCOPED_TRACE(visit);
        recorder.errors.clear();
        ASSERT_TRUE(Fetched(server.Url("/huge")));
        EXPECT_EQ(recorder.errors, std::vector<ErrorState>({{4, "Connection closed"}}));
    }
}

// A reset must end the visit at once, also on a busy machine.
TEST_F(InetTest, ResetOnAcceptEndsTheTransferAtOnceEveryTime)
{
    std::atomic<bool> busy{true};
    std::vector<std::thread> load;
    for (unsigned k = 0; k < std::max(2U, std::thread::hardware_concurrency()); ++k)
        load.emplace_back([&busy] {
            while (busy) {
            }
        });
    server.ResetOnAccept(true);
    for (int visit = 0; visit < 20; ++visit) {
        SCOPED_TRACE(visit);
        recorder.errors.clear();
        // Well within a visit's 30-second wait.
        EXPECT_TRUE(WaitForEnd(inet.Fetch(server.Url("/ok")), 10000));
        EXPECT_EQ(recorder.errors, std::vector<ErrorState>({{4, "Connection closed"}}));
    }
    busy = false;
    for (std::thread& thread : load)
        thread.join();
}

TEST_F(InetTest, HealthyServerIsVisitedBesideOneThatFloodsItsHeaders)
{
    LoopbackHttpServer flooding;
    flooding.FloodHeaders("/flood");
    server.Answer("/ok", 200, "OK");
    for (int minute = 0; minute < 5; ++minute) {
        SCOPED_TRACE(minute);
        recorder.errors.clear();
        const quint64 flood = inet.Fetch(flooding.Url("/flood"));
        const std::optional<TransferOutcome> ok = Fetched(server.Url("/ok"));
        ASSERT_TRUE(ok);
        EXPECT_EQ(ok->status, 200);
        ASSERT_TRUE(WaitForEnd(flood));
        EXPECT_EQ(recorder.errors, std::vector<ErrorState>({{8, "Reply too large"}}));
    }
    EXPECT_EQ(server.Requests().size(), 5);
    // The flooding server sees each of its connections closed.
    EXPECT_TRUE(QTest::qWaitFor([&] { return flooding.OpenConnections() == 0; }, 5000));
}

TEST_F(InetTest, CutTransferClosesItsConnection)
{
    server.NeverAnswer("/silent");
    server.StreamForever("/endless");
    server.FloodHeaders("/flood");
    // Cut by its time limit, its size limit, the header cap, and the end of the component.
    EXPECT_EQ(inet.FetchBytes(server.Url("/silent"), 300, 1024), std::nullopt);
    EXPECT_EQ(inet.FetchBytes(server.Url("/endless"), 5000, 1024), std::nullopt);
    EXPECT_EQ(inet.FetchBytes(server.Url("/flood"), 300, 1024), std::nullopt);
    EXPECT_TRUE(QTest::qWaitFor([&] { return server.OpenConnections() == 0; }, 5000));
    auto component = std::make_unique<Inet>();
    component->Fetch(server.Url("/silent"));
    ASSERT_TRUE(server.WaitForRequests(4));
    EXPECT_EQ(server.OpenConnections(), 1);
    component.reset();
    EXPECT_TRUE(QTest::qWaitFor([&] { return server.OpenConnections() == 0; }, 5000));
}

TEST_F(InetTest, OutcomeCarriesTheStatusLineOfEveryReply)
{
    server.Answer("/ok", 200, "OK");
    server.Answer("/moved", 301, "Moved Permanently", {}, {{"Location", "/ok"}});
    server.Answer("/empty", 204, "No Content");
    server.Answer("/gone", 404, "Not Found");
    const std::vector<std::tuple<QString, int, QString, std::optional<qint32>>> cases = {
        {server.Url("/ok"), 200, "OK", std::nullopt},
        {server.Url("/moved"), 200, "OK", std::nullopt},
        {server.Url("/empty"), 204, "No Content", std::nullopt},
        {server.Url("/gone"), 404, "Not Found", 404},
        {LoopbackHttpServer::ClosedPortUrl(), 0, "", 3},
    };
    for (const auto& [url, status, reason, failure] : cases) {
        SCOPED_TRACE(url.toStdString());
        const std::optional<TransferOutcome> outcome = Fetched(url);
        ASSERT_TRUE(outcome);
        EXPECT_EQ(outcome->status, status);
        EXPECT_EQ(outcome->reason, reason);
        EXPECT_EQ(outcome->failure ? std::optional(outcome->failure->code) : std::nullopt, failure);
    }
}

TEST_F(InetTest, SecureTransferNeedsATrustedServerAndNeverFallsBackToHttp)
{
    LoopbackHttpServer secure(LoopbackHttpServer::Security::Tls);
    secure.Answer("/ok", 200, "OK", "hello");
    secure.Answer("/insecure", 302, "Found", {}, {{"Location", server.Url("/ok").toLatin1()}});
    server.Answer("/ok", 200, "OK");
    const QSslConfiguration saved = QSslConfiguration::defaultConfiguration();
    const auto fetch = [&](const QString& url) {
        recorder.errors.clear();
        const std::optional<QString> body = inet.FetchText(url, 5000, 1024);
        DeliverPosted();
        return body;
    };

    EXPECT_EQ(fetch(secure.Url("/ok")), std::nullopt);
    EXPECT_EQ(recorder.errors, std::vector<ErrorState>({{6, "Secure connection failed"}}));

    QSslConfiguration trusting = saved;
    trusting.addCaCertificate(LoopbackHttpServer::Certificate());
    QSslConfiguration::setDefaultConfiguration(trusting);
    EXPECT_EQ(fetch(secure.Url("/ok")), QStringLiteral("hello"));
    EXPECT_TRUE(recorder.errors.empty());
    EXPECT_EQ(fetch(secure.Url("/insecure")), std::nullopt);
    EXPECT_EQ(recorder.errors, std::vector<ErrorState>({{9, "Redirect refused"}}));
    EXPECT_TRUE(server.Requests().isEmpty());
    QSslConfiguration::setDefaultConfiguration(saved);
}

// The system proxy settings come from the environment here; loopback
// addresses never go through a proxy, so the addresses are made-up names.
class ProxySetting {
public:
    ProxySetting() = default;
    ProxySetting(const ProxySetting&) = delete;
    ProxySetting& operator=(const ProxySetting&) = delete;
    ~ProxySetting()
    {
        if (saved.isNull())
            qunsetenv("http_proxy");
        else
            qputenv("http_proxy", saved);
    }
    // The server becomes the web proxy, with the user info ("user:password@") given.
    void Set(const QByteArray& userInfo, const LoopbackHttpServer& proxy) const
    {
        qputenv("http_proxy", "http://" + userInfo + "127.0.0.1:" + QByteArray::number(proxy.Port()));
    }

private:
    const QByteArray saved = qgetenv("http_proxy");
};

// A
// proxy with a user and password is given them with each request; the URL's
// own credentials are the server's, never the proxy's. A proxy's refusal of a
// plain http request is a reply like any server's.
TEST_F(InetTest, PlainHttpGoesThroughTheSystemProxy)
{
    server.Answer("/ok", 200, "OK");
    server.Answer("/refused", 407, "Proxy Authentication Required");
    const struct {
        const char* name;
        QByteArray proxyUserInfo;
        QString urlUserInfo;
        QString path;
        QByteArray proxyAuthorization;
        QByteArray authorization;
        std::optional<ErrorState> error;
    } cases[] = {
        {"a proxy without credentials", "", "", "/ok", "", "", std::nullopt},
        {"a proxy with a user and password", "user:secret@", "", "/ok", "Basic dXNlcjpzZWNyZXQ=", "", std::nullopt},
        {"a URL with credentials", "", kUserInfo, "/ok", "", kAuthorization, std::nullopt},
        {"a URL and a proxy with credentials of their own", "user:secret@", kUserInfo, "/ok", "Basic dXNlcjpzZWNyZXQ=",
         kAuthorization, std::nullopt},
        {"a proxy that wants credentials", "", "", "/refused", "", "",
         ErrorState{407, "Proxy Authentication Required"}},
    };
    const ProxySetting proxy;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        recorder.errors.clear();
        const qsizetype before = server.Requests().size();
        proxy.Set(c.proxyUserInfo, server);
        ASSERT_TRUE(Fetched(WithUserInfo("http://tolvar.invalid" + c.path, c.urlUserInfo)));
        EXPECT_EQ(recorder.errors, c.error ? std::vector<ErrorState>{*c.error} : std::vector<ErrorState>{});
        ASSERT_EQ(server.Requests().size(), before + 1);
        const LoopbackHttpServer::Request request = server.Requests().last();
        EXPECT_EQ(request.target, "http://tolvar.invalid" + c.path.toLatin1());
        EXPECT_EQ(request.headers.value("host"), "tolvar.invalid");
        EXPECT_EQ(request.headers.value("proxy-authorization"), c.proxyAuthorization);
        EXPECT_EQ(request.headers.value("authorization"), c.authorization);
    }
}

// An https address goes through the proxy in a tunnel; a proxy that will not
// open it, for want of credentials say, is a proxy error.
TEST_F(InetTest, TunnelThatTheProxyRefusesIsAProxyError)
{
    server.Answer("tolvar.invalid:443", 407, "Proxy Authentication Required", {},
                  {{"Proxy-Authenticate", "Basic realm=\"proxy\""}});
    const ProxySetting proxy;
    proxy.Set({}, server);
    ASSERT_TRUE(Fetched(QStringLiteral("https://tolvar.invalid/ok")));
    EXPECT_EQ(recorder.errors, std::vector<ErrorState>({{7, "Proxy error"}}));
    ASSERT_EQ(server.Requests().size(), 1);
    EXPECT_EQ(server.Requests().front().method, "CONNECT");
}

// A cookie for a domain goes to each of its hosts, one without a domain to
// its own host only; the proxy sees which host each request is for.
TEST_F(InetTest, CookiesGoToTheHostsOfTheirDomain)
{
    server.AnswerRaw("/login",
                     RedirectTo("http://other.tolvar.invalid/check",
                                {{"Set-Cookie", "shared=1; Domain=tolvar.invalid"}, {"Set-Cookie", "own=2"}}));
    server.AnswerWith("/check", Expecting({{"cookie", "shared=1"}}, RedirectTo("http://www.tolvar.invalid/again")));
    server.AnswerWith("/again", Expecting({{"cookie", "shared=1; own=2"}}));
    const ProxySetting proxy;
    proxy.Set({}, server);
    ASSERT_TRUE(Fetched(QStringLiteral("http://www.tolvar.invalid/login")));
    EXPECT_EQ(recorder.errors, std::vector<ErrorState>{});
    EXPECT_EQ(server.Requests().size(), 3);
}

TEST_F(InetTest, AddressThatIsNoWebAddressFailsAtOnce)
{
    for (const QString& url : {QString(), QStringLiteral("ftp://127.0.0.1/file"), QStringLiteral("file:///etc/passwd"),
                              QStringLiteral("http://")}) {
        SCOPED_TRACE(url.toStdString());
        recorder.errors.clear();
        const quint64 fetch = inet.Fetch(url);
        // Told through the event loop, after the call.
        EXPECT_TRUE(recorder.errors.empty());
        const std::optional<TransferOutcome> outcome = WaitForEnd(fetch, 1000);
        ASSERT_TRUE(outcome);
        EXPECT_EQ(outcome->failure ? outcome->failure->code : 0, 1);
        EXPECT_EQ(recorder.errors, std::vector<ErrorState>({{1, "Unsupported URL"}}));
    }
}

TEST_F(InetTest, AddressWithoutSchemeIsFetchedOverHttp)
{
    server.Answer("/ok", 200, "OK");
    ASSERT_TRUE(Fetched(QStringLiteral("127.0.0.1:%1/ok").arg(server.Port())));
    EXPECT_TRUE(recorder.errors.empty());
    ASSERT_EQ(server.Requests().size(), 1);
}

TEST_F(InetTest, RequestNamesTolvarAndItsVersion)
{
    server.Answer("/ok", 200, "OK");
    ASSERT_TRUE(Fetched(server.Url("/ok")));
    ASSERT_EQ(server.Requests().size(), 1);
    EXPECT_EQ(server.Requests().front().headers.value("user-agent"), QByteArray("Tolvar/" TOLVAR_VERSION));
}

TEST_F(InetTest, FetchesRunSideBySideAndEndFetchesEndsThoseUnderWay)
{
    server.NeverAnswer("/silent");
    server.Answer("/ok", 200, "OK");
    const quint64 silent = inet.Fetch(server.Url("/silent"));
    const quint64 second = inet.Fetch(server.Url("/silent"));
    ASSERT_TRUE(server.WaitForRequests(2));
    EXPECT_EQ(server.OpenConnections(), 2);
    // A third ends while the first two still wait for their answers.
    const quint64 ok = inet.Fetch(server.Url("/ok"));
    ASSERT_TRUE(WaitForEnd(ok));
    EXPECT_EQ(QSet<quint64>({silent, second, ok}).size(), 3);
    EXPECT_EQ(ended.keys(), QList<quint64>{ok});

    inet.EndFetches();
    EXPECT_TRUE(QTest::qWaitFor([&] { return server.OpenConnections() == 0; }, 5000));
    // Ended, not failed: neither tells anything more.
    DeliverPosted();
    EXPECT_EQ(ended.keys(), QList<quint64>{ok});
    EXPECT_TRUE(recorder.errors.empty());
}

TEST_F(InetTest, EndlessBodyIsThrownAwayAsItArrives)
{
    server.StreamForever("/endless");
    const quint64 fetch = inet.Fetch(server.Url("/endless"));
    // Measured once the transfer and the allocator have settled in.
    constexpr qint64 kWarmUp = 16LL * 1024 * 1024;
    constexpr qint64 kStreamed = 128LL * 1024 * 1024;
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.BytesStreamed() > kWarmUp; }, 60000));
    const qint64 before = ResidentKiB();
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.BytesStreamed() > kWarmUp + kStreamed; }, 60000));
    EXPECT_FALSE(ended.contains(fetch));
    // A kept body would have grown the process by the whole amount.
    if (kResidentSizeMeaningful) {
        EXPECT_LT(ResidentKiB() - before, kStreamed / 1024 / 4);
    }
}

TEST_F(InetTest, BlockingFetchReturnsTheBody)
{
    server.Answer("/text", 200, "OK", "caf\xc3\xa9\r\nline");
    server.Answer("/bytes", 200, "OK", QByteArray("\x00\xff\x01", 3));
    EXPECT_EQ(inet.FetchText(server.Url("/text"), 5000, 1024), QStringLiteral(u"café\r\nline"));
    EXPECT_EQ(inet.FetchBytes(server.Url("/bytes"), 5000, 1024), QByteArray("\x00\xff\x01", 3));
    DeliverPosted();
    EXPECT_TRUE(recorder.errors.empty());
}

TEST_F(InetTest, BlockingFetchFailsWithItsErrorStateAfterwards)
{
    server.NeverAnswer("/silent");
    server.Answer("/big", 200, "OK", QByteArray(2048, 'x'));
    server.StreamForever("/endless");
    server.Answer("/gone", 404, "Not Found");
    const std::vector<std::pair<QString, ErrorState>> cases = {
        {server.Url("/silent"), {5, "Timed out"}},
        {server.Url("/big"), {8, "Reply too large"}},
        {server.Url("/endless"), {8, "Reply too large"}},
        {server.Url("/gone"), {404, "Not Found"}},
        {LoopbackHttpServer::ClosedPortUrl(), {3, "Connection refused"}},
        {QStringLiteral("nonsense://x"), {1, "Unsupported URL"}},
    };
    for (const auto& [url, error] : cases) {
        SCOPED_TRACE(url.toStdString());
        recorder.errors.clear();
        EXPECT_EQ(inet.FetchBytes(url, 300, 1024), std::nullopt);
        // The error state comes through the event loop, after the call.
        EXPECT_TRUE(recorder.errors.empty());
        DeliverPosted();
        EXPECT_EQ(recorder.errors, std::vector<ErrorState>{error});
    }
}

TEST_F(InetTest, BlockingFetchRunsNoEventsOfTheCaller)
{
    server.NeverAnswer("/silent");
    int fired = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++fired; });
    timer.start(10);
    EXPECT_EQ(inet.FetchText(server.Url("/silent"), 300, 1024), std::nullopt);
    EXPECT_EQ(fired, 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return fired > 0; }, 5000));
}

} // namespace
