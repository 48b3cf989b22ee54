/*
 * Cuts an ad reply into an image URL and a link, and tests web addresses. Only the image URL is
 * tested while reading; the link is returned untested, and Picture1_Click tests it before use.
 */
#include "banner/BannerReply.h"

#include <QStringList>
#include <QUrl>

std::optional<BannerLine> ReadBannerReply(const QString& reply)
{
    constexpr qsizetype kBannerLine = 4;
    const QStringList lines = reply.split(QLatin1Char('\n'));
    // Index 4 needs at least five lines.
    if (lines.size() <= kBannerLine)
        return std::nullopt;
    const QStringList fields = lines[kBannerLine].split(QStringLiteral("###"));
    if (fields.size() < 2 || !IsWebUrl(fields[0]))
        return std::nullopt;
    QString link = fields[1];
    if (link.endsWith(QLatin1Char('\r')))
        link.chop(1);
    return BannerLine{fields[0], link};
}

bool IsWebUrl(const QString& text)
{
    const QUrl url(text, QUrl::TolerantMode);
    const QString scheme = url.scheme();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        && !url.host().isEmpty();
}
