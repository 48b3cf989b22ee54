// An HTTP reply is outside input: reading it, in any pieces, must never crash,
// never keep more head than its cap, never hand on more body than came, never
// keep a NUL or a cookie with a control character, and never show one.
#include "net/HttpReplyReader.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    // The first byte chooses the size of the pieces the reply comes in.
    const qsizetype piece = 1 + data[0] % 64;
    const QByteArrayView reply(reinterpret_cast<const char*>(data) + 1, static_cast<qsizetype>(size) - 1);
    qsizetype body = 0;
    HttpReplyReader reader([&body](QByteArrayView chunk) { body += chunk.size(); });
    for (qsizetype at = 0; at < reply.size();) {
        const qsizetype taken = reader.Read(reply.sliced(at, std::min(piece, reply.size() - at)));
        if (taken <= 0)
            std::abort(); // the reader must always make progress
        at += taken;
    }
    reader.End();
    const auto isControl = [](auto c) { return (c < 0x20 && c != '\t') || c == 0x7f; };
    qsizetype cookies = 0;
    for (const QByteArray& cookie : reader.SetCookies()) {
        cookies += cookie.size();
        if (std::any_of(cookie.begin(), cookie.end(), [&](char c) { return isControl(static_cast<unsigned char>(c)); }))
            std::abort();
    }
    const QString shown = ShownHeaderText(reader.Reason(), kMaxShownReasonChars);
    if (reader.Reason().contains('\0') || shown.size() > kMaxShownReasonChars
        || std::any_of(shown.begin(), shown.end(), [&](QChar c) { return isControl(c.unicode()) || (c.unicode() >= 0x80 && c.unicode() <= 0x9f); }))
        std::abort();
    if (cookies > HttpReplyReader::kMaxHeadBytes || body > reply.size()
        || reader.State() == HttpReplyReader::Progress::Head || reader.State() == HttpReplyReader::Progress::Body)
        std::abort();
    return 0;
}
