#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

// A reason phrase or a header value as the user sees it: UTF-8, or Latin-1 for
// bytes that are not, with every control character but tab (C0, DEL, C1) a
// space, and at most maxChars characters.
constexpr qsizetype kMaxShownReasonChars = 200;
QString ShownHeaderText(const QByteArray& value, qsizetype maxChars);

// Reads one HTTP/1.x reply as its bytes come in: the status line and the
// headers (interim 1xx replies are passed over), then the body, framed by
// Content-Length, by the chunked transfer coding or by the end of the
// connection. Body bytes are handed on as they come and never kept. The heads
// of a reply and the trailers of a chunked body count together against one cap,
// so a server that never ends its headers costs no more than that. A NUL in a
// head makes the reply malformed; a Set-Cookie with a control character other
// than tab is passed over.
class HttpReplyReader final {
public:
    static constexpr qint64 kMaxHeadBytes = 64 * 1024;

    enum class Progress {
        Head,         // the head is still coming
        Body,         // the head is complete, the body is coming
        Complete,     // the whole reply came
        Truncated,    // the connection ended before the reply was complete
        HeadTooLarge, // the heads passed kMaxHeadBytes
        Malformed,    // not an HTTP reply, or a framing that cannot be read
    };

    using BodySink = std::function<void(QByteArrayView)>;

    explicit HttpReplyReader(BodySink onBody);

    // Reads what it can of `data` and returns how many bytes it took. It stops
    // right after the head, so the caller can look at the head before any byte
    // of the body is handed on; bytes after a complete reply are ignored.
    qsizetype Read(QByteArrayView data);
    // The connection has ended: a body that runs to the end of the connection
    // is complete, anything else still coming was cut short.
    void End();

    Progress State() const { return progress; }

    // The head, once it is complete.
    int Status() const { return status; }
    const QByteArray& Reason() const { return reason; }
    const QByteArray& Location() const { return location; }
    // The values of its Set-Cookie headers, in their order.
    const QList<QByteArray>& SetCookies() const { return setCookies; }
    // The body's size as the head declared it, if it did.
    std::optional<qint64> ContentLength() const { return contentLength; }

private:
    enum class Stage { StatusLine, HeaderLines, SizedBody, BodyToEnd, ChunkSize, ChunkData, ChunkEnd, Trailers, Over };

    void Line(const QByteArray& line);
    void HeaderLine(const QByteArray& line);
    void EndOfHead();
    void Finish(Progress result);
    bool InHead() const;

    BodySink onBody;
    Stage stage = Stage::StatusLine;
    Progress progress = Progress::Head;
    QByteArray line;       // the line being read, without its line break
    qint64 headBytes = 0;  // bytes of heads and trailers so far
    qint64 remaining = 0;  // of a sized body or of the current chunk
    int status = 0;
    QByteArray reason;
    QByteArray location;
    QList<QByteArray> setCookies;
    std::optional<qint64> contentLength;
    bool hasTransferCoding = false;
    bool chunked = false;
};
