#include "jobs/UrlText.h"

#include <algorithm>

std::optional<QUrl> WebUrl(const QString& text)
{
    const QUrl url = QUrl::fromUserInput(text.trimmed());
    if (!url.isValid() || url.host().isEmpty() || (url.scheme() != "http" && url.scheme() != "https"))
        return std::nullopt;
    return url;
}

bool HoldsControlCharacter(QStringView text)
{
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.category() == QChar::Other_Control; });
}

namespace {

bool IsAsciiLetter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool IsSchemeCharacter(QChar c)
{
    return IsAsciiLetter(c) || (c >= u'0' && c <= u'9') || c == u'+' || c == u'.' || c == u'-';
}

// Where the "://" of a scheme that starts at `start` ends; nullopt where no
// scheme starts there. Plain code rather than a regular expression: this runs
// on the statistics writer's thread, and a thread that used a
// QRegularExpression crashes at its end in the Windows build (the expression's
// per-thread stack is freed after the storage that holds it).
std::optional<qsizetype> SchemeEnd(QStringView text, qsizetype start)
{
    if (start >= text.size() || !IsAsciiLetter(text[start]))
        return std::nullopt;
    qsizetype end = start + 1;
    while (end < text.size() && IsSchemeCharacter(text[end]))
        ++end;
    if (!text.sliced(end).startsWith(u"://"))
        return std::nullopt;
    return end + 3;
}

} // namespace

QString UrlForDisplay(const QString& url)
{
    qsizetype textStart = 0;
    while (textStart < url.size() && url[textStart].isSpace())
        ++textStart;
    const std::optional<qsizetype> schemeEnd = SchemeEnd(url, textStart);
    const qsizetype authorityStart = schemeEnd.value_or(textStart);

    // A web address is read with "http://" in front when it has no scheme, and
    // as it is when it has one; any other reading (fromUserInput's second try of
    // text with a scheme, whose host becomes the scheme's name) is no web
    // address. In a web address the authority ends at the first "/", "?" or
    // "#"; elsewhere at the path.
    const std::optional<QUrl> web = WebUrl(url);
    const bool isWebUrl = web && (!schemeEnd || *web == QUrl(url.trimmed(), QUrl::TolerantMode));
    const QStringView authorityEnds = isWebUrl ? QStringView(u"/?#") : QStringView(u"/");
    qsizetype authorityEnd = authorityStart;
    while (authorityEnd < url.size() && !authorityEnds.contains(url[authorityEnd]))
        ++authorityEnd;

    // The user info ends at the authority's last "@", and the password starts
    // after its first ":".
    const QStringView authority = QStringView(url).sliced(authorityStart, authorityEnd - authorityStart);
    const qsizetype at = authority.lastIndexOf(u'@');
    const qsizetype colon = authority.indexOf(u':');
    if (at < 0 || colon < 0 || colon > at)
        return url;
    QString shown = url;
    shown.replace(authorityStart + colon + 1, at - colon - 1, QStringLiteral("***"));
    return shown;
}
