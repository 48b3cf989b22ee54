#include "jobs/UrlText.h"

QString UrlForDisplay(const QString& url)
{
    // The authority runs from "//" (from the start in an address typed without
    // a scheme, which is fetched over http) to the first "/", "?" or "#"; its user
    // info ends at its last "@", and the password starts after the user info's first ":".
    const qsizetype slashes = url.indexOf(QLatin1String("//"));
    const qsizetype authorityStart = slashes < 0 ? 0 : slashes + 2;
    qsizetype authorityEnd = authorityStart;
    while (authorityEnd < url.size() && !QStringView(u"/?#").contains(url[authorityEnd])) {
        ++authorityEnd;
    }
    const QStringView authority = QStringView(url).sliced(authorityStart, authorityEnd - authorityStart);
    const qsizetype at = authority.lastIndexOf(u'@');
    const qsizetype colon = authority.indexOf(u':');
    if (at < 0 || colon < 0 || colon > at) {
        return url;
    }
    QString shown = url;
    shown.replace(authorityStart + colon + 1, at - colon - 1, QStringLiteral("***"));
    return shown;
}
