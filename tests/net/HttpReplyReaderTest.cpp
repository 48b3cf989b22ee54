#include "net/HttpReplyReader.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

using Progress = HttpReplyReader::Progress;

struct ReaderCase {
    const char* name;
    QByteArray reply;
    bool connectionEnds; // the server closes the connection after the bytes
    Progress progress;
    int status;
    QByteArray reason;
    QByteArray body;
};

struct Result {
    Progress progress;
    int status;
    QByteArray reason;
    QByteArray body;
};

// Reads the reply in pieces of `piece` bytes, as a connection might deliver it.
Result ReadInPieces(const ReaderCase& c, qsizetype piece)
{
    QByteArray body;
    HttpReplyReader reader([&body](QByteArrayView chunk) { body += chunk.toByteArray(); });
    QByteArrayView rest(c.reply);
    while (!rest.isEmpty()) {
        const QByteArrayView slice = rest.first(std::min(piece, rest.size()));
        rest = rest.sliced(slice.size());
        // The reader stops after the head; what it left of the slice comes again.
        for (qsizetype taken = 0; taken < slice.size();)
            taken += reader.Read(slice.sliced(taken));
    }
    if (c.connectionEnds)
        reader.End();
    return {reader.State(), reader.Status(), reader.Reason(), body};
}

TEST(HttpReplyReader, ReadsStatusAndBodyWhateverPiecesTheBytesComeIn)
{
    const QByteArray flood
        = "HTTP/1.1 200 OK\r\n" + QByteArray("X-Flood: ffffffffffffffffffffffffffffffffffffff\r\n").repeated(1400);
    const std::vector<ReaderCase> cases = {
        {"sized body", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", false, Progress::Complete, 200, "OK",
         "hello"},
        {"bytes after a sized body are ignored", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nhello", false,
         Progress::Complete, 200, "OK", "he"},
        {"chunked body with an extension and trailers",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
         "5;x=1\r\nhello\r\nA\r\n, chunked!\r\n0\r\nX-T: 1\r\n\r\n",
         false, Progress::Complete, 200, "OK", "hello, chunked!"},
        {"chunked wins over a length",
         "HTTP/1.1 200 OK\r\nContent-Length: 99\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nhi\r\n0\r\n\r\n", false,
         Progress::Complete, 200, "OK", "hi"},
        {"body to the end of the connection", "HTTP/1.0 200 OK\r\n\r\nall of it", true, Progress::Complete, 200, "OK",
         "all of it"},
        {"no reason phrase, no body", "HTTP/1.1 204\r\n\r\n", false, Progress::Complete, 204, "", ""},
        {"line feeds alone", "HTTP/1.1 404 Not Found\nContent-Length: 3\n\nnot", false, Progress::Complete, 404,
         "Not Found", "not"},
        {"interim replies are passed over",
         "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 302 Found\r\nLocation: /x\r\nContent-Length: 0\r\n\r\n", false,
         Progress::Complete, 302, "Found", ""},
        {"head still coming", "HTTP/1.1 200 OK\r\nContent-Le", false, Progress::Head, 200, "OK", ""},
        {"cut in the head", "HTTP/1.1 200 OK\r\nContent-Le", true, Progress::Truncated, 200, "OK", ""},
        {"largest length, then 16 bytes and a close",
         "HTTP/1.1 200 OK\r\nContent-Length: 9223372036854775807\r\n\r\n0123456789abcdef", true, Progress::Truncated,
         200, "OK", "0123456789abcdef"},
        {"cut in a chunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhel", true, Progress::Truncated,
         200, "OK", "hel"},
        {"headers that never end", flood, false, Progress::HeadTooLarge, 200, "OK", ""},
        {"no status line", "<html>hello</html>\r\n", false, Progress::Malformed, 0, "", ""},
        {"length past a qint64", "HTTP/1.1 200 OK\r\nContent-Length: 9223372036854775808\r\n\r\n", false,
         Progress::Malformed, 200, "OK", ""},
        {"two different lengths", "HTTP/1.1 200 OK\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\n", false,
         Progress::Malformed, 200, "OK", ""},
        {"signed length", "HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n", false, Progress::Malformed, 200, "OK", ""},
        {"chunk size that is no number", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", false,
         Progress::Malformed, 200, "OK", ""},
        {"chunk without its line break", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nhiXX\r\n", false,
         Progress::Malformed, 200, "OK", "hi"},
    };
    for (const ReaderCase& c : cases) {
        for (const qsizetype piece : {qsizetype(1), qsizetype(7), c.reply.size()}) {
            SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
            const Result r = ReadInPieces(c, piece);
            EXPECT_EQ(r.progress, c.progress);
            EXPECT_EQ(r.status, c.status);
            EXPECT_EQ(r.reason, c.reason);
            EXPECT_EQ(r.body, c.body);
        }
    }
}

TEST(HttpReplyReader, StopsAfterTheHeadSoItCanBeLookedAtFirst)
{
    QByteArray body;
    HttpReplyReader reader([&body](QByteArrayView chunk) { body += chunk.toByteArray(); });
    const QByteArray head = "HTTP/1.1 301 Moved\r\nLocation: http://127.0.0.1/next\r\nSet-Cookie: a=1; Path=/\r\n"
                            "Content-Length: 4\r\nset-cookie:  b=2 \r\n\r\n";
    EXPECT_EQ(reader.Read(head + "body"), head.size());
    EXPECT_EQ(reader.State(), Progress::Body);
    EXPECT_EQ(reader.Location(), "http://127.0.0.1/next");
    EXPECT_EQ(reader.SetCookies(), QList<QByteArray>({"a=1; Path=/", "b=2"}));
    EXPECT_EQ(reader.ContentLength(), 4);
    EXPECT_TRUE(body.isEmpty());
}

} // namespace
