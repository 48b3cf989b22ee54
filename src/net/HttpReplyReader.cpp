#include "net/HttpReplyReader.h"

#include <QList>

#include <algorithm>
#include <utility>

namespace {

// A chunk-size line is a hexadecimal number, perhaps with extensions; nothing
// sound comes near this.
constexpr qsizetype kMaxChunkLine = 4096;

bool AllDigits(const QByteArray& text, bool hex)
{
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), [hex](char c) {
        return (c >= '0' && c <= '9') || (hex && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')));
    });
}

// A number without sign or blanks that fits a qint64.
std::optional<qint64> Number(const QByteArray& text, int base)
{
    bool fits = false;
    const qint64 number = text.toLongLong(&fits, base);
    if (!AllDigits(text, base == 16) || !fits)
        return std::nullopt;
    return number;
}

// A control character that no header may hold: C0 but tab, and DEL.
bool IsControl(char c)
{
    return (static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == '\x7f';
}

// "HTTP/1.x 200 OK": the status and the reason phrase (which may be empty).
std::optional<std::pair<int, QByteArray>> StatusLine(const QByteArray& line)
{
    const QList<QByteArray> parts = line.split(' ');
    if (parts.size() < 2 || !parts[0].startsWith("HTTP/1.") || parts[1].size() != 3 || !AllDigits(parts[1], false))
        return std::nullopt;
    return std::pair{parts[1].toInt(), line.mid(parts[0].size() + parts[1].size() + 2)};
}

} // namespace

HttpReplyReader::HttpReplyReader(BodySink onBody_)
    : onBody(std::move(onBody_))
{
}

qsizetype HttpReplyReader::Read(QByteArrayView data)
{
    qsizetype taken = 0;
    while (taken < data.size() && stage != Stage::Over) {
        const QByteArrayView rest = data.sliced(taken);
        if (stage == Stage::BodyToEnd) {
            onBody(rest);
            return data.size();
        }
        if (stage == Stage::SizedBody || stage == Stage::ChunkData) {
            const auto size = static_cast<qsizetype>(std::min<qint64>(remaining, rest.size()));
            onBody(rest.first(size));
            taken += size;
            remaining -= size;
            if (remaining == 0) {
                if (stage == Stage::SizedBody)
                    Finish(Progress::Complete);
                else
                    stage = Stage::ChunkEnd;
            }
            continue;
        }
        // A line of the head, of the chunk framing or of the trailers.
        const qsizetype newline = rest.indexOf('\n');
        const qsizetype size = newline < 0 ? rest.size() : newline + 1;
        taken += size;
        if (InHead()) {
            headBytes += size;
            if (headBytes > kMaxHeadBytes) {
                Finish(Progress::HeadTooLarge);
                break;
            }
        } else if (line.size() + size > kMaxChunkLine) {
            Finish(Progress::Malformed);
            break;
        }
        line += rest.first(newline < 0 ? size : newline);
        if (newline < 0)
            continue;
        if (line.endsWith('\r'))
            line.chop(1);
        const bool wasHead = progress == Progress::Head;
        Line(std::exchange(line, {}));
        if (wasHead && progress != Progress::Head)
            return taken; // the caller looks at the head first
    }
    return stage == Stage::Over ? data.size() : taken;
}

void HttpReplyReader::End()
{
    if (stage == Stage::BodyToEnd)
        Finish(Progress::Complete);
    else if (stage != Stage::Over)
        Finish(Progress::Truncated);
}

bool HttpReplyReader::InHead() const
{
    return stage == Stage::StatusLine || stage == Stage::HeaderLines || stage == Stage::Trailers;
}

void HttpReplyReader::Finish(Progress result)
{
    stage = Stage::Over;
    progress = result;
}

void HttpReplyReader::Line(const QByteArray& text)
{
    // A NUL in a line of a head cuts what reads it as text.
    if (InHead() && text.contains('\0'))
        return Finish(Progress::Malformed);
    switch (stage) {
    case Stage::StatusLine:
        if (text.isEmpty())
            return; // blank lines before the status line are tolerated
        if (const auto parsed = StatusLine(text)) {
            std::tie(status, reason) = *parsed;
            stage = Stage::HeaderLines;
        } else {
            Finish(Progress::Malformed);
        }
        return;
    case Stage::HeaderLines:
        return text.isEmpty() ? EndOfHead() : HeaderLine(text);
    case Stage::ChunkSize: {
        const std::optional<qint64> size = Number(text.split(';').front().trimmed(), 16);
        if (!size)
            return Finish(Progress::Malformed);
        remaining = *size;
        stage = remaining == 0 ? Stage::Trailers : Stage::ChunkData;
        return;
    }
    case Stage::ChunkEnd:
        if (!text.isEmpty())
            return Finish(Progress::Malformed);
        stage = Stage::ChunkSize;
        return;
    case Stage::Trailers:
        if (text.isEmpty())
            Finish(Progress::Complete);
        return;
    default:
        return;
    }
}

void HttpReplyReader::HeaderLine(const QByteArray& text)
{
    const qsizetype colon = text.indexOf(':');
    // Folded continuation lines and lines without a name carry nothing read here.
    if (colon <= 0 || text.front() == ' ' || text.front() == '\t')
        return;
    const QByteArray name = text.left(colon).trimmed().toLower();
    const QByteArray value = text.mid(colon + 1).trimmed();
    if (name == "content-length") {
        // A list of equal values counts as one; differing values cannot be trusted.
        for (const QByteArray& item : value.split(',')) {
            const std::optional<qint64> length = Number(item.trimmed(), 10);
            if (!length || (contentLength && *contentLength != *length))
                return Finish(Progress::Malformed);
            contentLength = length;
        }
    } else if (name == "transfer-encoding") {
        hasTransferCoding = true;
        chunked = value.split(',').back().trimmed().toLower() == "chunked";
    } else if (name == "location") {
        location = value;
    } else if (name == "set-cookie") {
        // A cookie with a control character in it is not one.
        if (std::none_of(value.begin(), value.end(), IsControl))
            setCookies.append(value);
    }
}

void HttpReplyReader::EndOfHead()
{
    if (status < 200) {
        // An interim reply: the real one follows, and its head counts against the same cap.
        status = 0;
        reason.clear();
        location.clear();
        setCookies.clear();
        contentLength.reset();
        hasTransferCoding = chunked = false;
        stage = Stage::StatusLine;
        return;
    }
    progress = Progress::Body;
    if (status == 204 || status == 304)
        Finish(Progress::Complete);
    else if (hasTransferCoding)
        stage = chunked ? Stage::ChunkSize : Stage::BodyToEnd;
    else if (!contentLength)
        stage = Stage::BodyToEnd;
    else if (*contentLength == 0)
        Finish(Progress::Complete);
    else {
        remaining = *contentLength;
        stage = Stage::SizedBody;
    }
}

QString ShownHeaderText(const QByteArray& value, qsizetype maxChars)
{
    QString text = value.isValidUtf8() ? QString::fromUtf8(value) : QString::fromLatin1(value);
    // Control characters would let a server move the cursor, colour a terminal
    // or start a line of its own in the log; tab is only a blank.
    for (QChar& c : text) {
        const char16_t u = c.unicode();
        if ((u < 0x20 && u != u'\t') || (u >= 0x7f && u <= 0x9f))
            c = u' ';
    }
    if (text.size() > maxChars)
        text.truncate(text.at(maxChars - 1).isHighSurrogate() ? maxChars - 1 : maxChars);
    return text;
}
