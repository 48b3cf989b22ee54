/*
 * Counts the visits under way, in all and per host; each Started needs one later Ended with the
 * same host text.
 */
#include "scheduler/VisitLimits.h"

#include "jobs/UrlText.h"

bool VisitLimits::MayStart(const QString& host) const
{
    return AnyMayStart() && perHost.value(host) < kPerHost;
}

void VisitLimits::Started(const QString& host)
{
    ++underWay;
    ++perHost[host];
}

void VisitLimits::Ended(const QString& host)
{
    --underWay;
    // A host's entry goes at zero, so the hash does not grow with hosts visited earlier.
    if (const auto count = perHost.find(host); count != perHost.end() && --*count <= 0)
        perHost.erase(count);
}

QString VisitHost(const QString& url)
{
    const std::optional<QUrl> web = WebUrl(url);
    if (!web)
        return url;
    return web->scheme() + QStringLiteral("://") + web->host() + u':'
        + QString::number(web->port(web->scheme() == QLatin1String("https") ? 443 : 80));
}
