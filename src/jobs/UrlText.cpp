#include "jobs/UrlText.h"

#include <QRegularExpression>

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

QString UrlForDisplay(const QString& url)
{
    static const QRegularExpression schemePrefix(QStringLiteral("^\\s*[A-Za-z][A-Za-z0-9+.-]*://"));
    static const QRegularExpression leadingSpace(QStringLiteral("^\\s*"));
    const QRegularExpressionMatch scheme = schemePrefix.match(url);
    const qsizetype authorityStart = scheme.hasMatch() ? scheme.capturedEnd() : leadingSpace.match(url).capturedEnd();

    // A web address is read with "http://" in front when it has no scheme, and
    // as it is when it has one; any other reading (fromUserInput's second try of
    // text with a scheme, whose host becomes the scheme's name) is no web
    // address. In a web address the authority ends at the first "/", "?" or
    // "#"; elsewhere at the path.
    const std::optional<QUrl> web = WebUrl(url);
    const bool isWebUrl = web && (!scheme.hasMatch() || *web == QUrl(url.trimmed(), QUrl::TolerantMode));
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
