#pragma once

#include <QHash>
#include <QString>

// How many visits may be under way at the same time, in all and per host, so
// that sites that are slow or never answer hold up no other job, and no site
// is hit by many of its own jobs at once. A visit counts from the start of its
// transfer to the end of its wait; a transfer that outlives the wait no longer
// counts.
class VisitLimits {
public:
    // Enough for a whole minute's visits of a long list where many sites never
    // answer (each then holds its place for the whole wait), and few enough
    // sockets for the default limit of open files.
    static constexpr int kInAll = 256;
    // As browsers do for one host.
    static constexpr int kPerHost = 6;

    // Whether a visit to `host` may start now.
    bool MayStart(const QString& host) const;
    // Whether any visit may start now, whatever its host.
    bool AnyMayStart() const { return underWay < kInAll; }
    void Started(const QString& host);
    void Ended(const QString& host);
    int UnderWay() const { return underWay; }

private:
    int underWay = 0;
    QHash<QString, int> perHost;
};

// What the per-host limit counts a URL under: its scheme, host and port, as a
// visit would fetch it; the text itself when it is no web address.
QString VisitHost(const QString& url);
