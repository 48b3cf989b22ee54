#include "jobs/UrlText.h"

QString UrlForDisplay(const QString& url)
{
    // The authority runs from "//" to the first "/", "?" or "#"; its user info
    // ends at its last "@", and the password starts after the user info's first ":".
    const qsizetype authorityStart = url.indexOf(QLatin1String("//"));
    if (authorityStart < 0) {
        return url;
    }
    qsizetype authorityEnd = authorityStart + 2;
    while (authorityEnd < url.size() && !QStringView(u"/?#").contains(url[authorityEnd])) {
        ++authorityEnd;
    }
    const qsizetype at = url.lastIndexOf(u'@', authorityEnd - 1);
    if (at < authorityStart + 2) {
        return url;
    }
    const qsizetype colon = url.indexOf(u':', authorityStart + 2);
    if (colon < 0 || colon > at) {
        return url;
    }
    QString shown = url;
    shown.replace(colon + 1, at - colon - 1, QStringLiteral("***"));
    return shown;
}
