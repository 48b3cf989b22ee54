#include "net/HttpReplyReader.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

using Progress = HttpReplyReader::Progress;

// The bytes of a literal, NULs included.
template <size_t N>
QByteArray Bytes(const char (&text)[N])
{
    return QByteArray(text, N - 1);
}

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
        {"NUL in the reason phrase", Bytes("HTTP/1.1 404 Not\0Found\r\nContent-Length: 0\r\n\r\n"), false,
         Progress::Malformed, 0, "", ""},
        {"NUL in a header", Bytes("HTTP/1.1 200 OK\r\nX-A: a\0b\r\nContent-Length: 0\r\n\r\n"), false,
         Progress::Malformed, 200, "OK", ""},
        {"NUL in a trailer", Bytes("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n0\r\nX: \0\r\n\r\n"), false,
         Progress::Malformed, 200, "OK", ""},
        {"other controls are no reason to refuse", "HTTP/1.1 404 Not\x1b[31mFound\r\nContent-Length: 0\r\n\r\n", false,
         Progress::Complete, 404, "Not\x1b[31mFound", ""},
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

TEST(HttpReplyReader, ACookieWithAControlCharacterOtherThanTabIsPassedOver)
{
    HttpReplyReader reader([](QByteArrayView) {});
    reader.Read("HTTP/1.1 200 OK\r\nSet-Cookie: a=a\x01" "b\r\nSet-Cookie: a=a\x7f" "b\r\nSet-Cookie: a=a\x1b[31mb\r\n"
                "Set-Cookie: c=\xc2\x9b\r\nSet-Cookie: ok=1\r\nSet-Cookie: tab=a\tb\r\nContent-Length: 0\r\n\r\n");
    EXPECT_EQ(reader.State(), Progress::Complete);
    EXPECT_EQ(reader.SetCookies(), QList<QByteArray>({"c=\xc2\x9b", "ok=1", "tab=a\tb"}));
}

TEST(ShownHeaderText, EveryControlCharacterButTabIsASpaceAndTheTextHasACap)
{
    const struct {
        QByteArray value;
        QString shown;
    } cases[] = {
        {"Bad\x1b[31mRed\rFAKE 12/17/26 00:00:00 ==> http://forged/", "Bad [31mRed FAKE 12/17/26 00:00:00 ==> http://forged/"},
        {"bell\x07, del\x7f, line\nfeed", "bell , del , line feed"},
        {"C1 in UTF-8: \xc2\x9b" "31m", "C1 in UTF-8:  31m"},
        {"C1 in Latin-1: \x9b" "31m", "C1 in Latin-1:  31m"},
        {"tab\tstays", "tab\tstays"},
        {"N\xc3\xa3o", QString::fromUtf8("N\xc3\xa3o")},
        {QByteArray(300, 'x'), QString(200, 'x')},
        {QByteArray(199, 'x') + "\xf0\x9f\x98\x80", QString(199, 'x')}, // never half a character
    };
    for (const auto& c : cases)
        EXPECT_EQ(ShownHeaderText(c.value, kMaxShownReasonChars), c.shown) << c.value.toStdString();
}

} // namespace
