#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

class Clock;

// The log's timestamp: the local date and time in the C library's locale
// formats (%x, a blank, %X); at exactly midnight, the date alone.
QString LogTimestamp(const QDateTime& when);

// The activity log: entries oldest first, each a timestamp followed at once by
// the entry's text. The log only grows, and an append costs the same whatever
// its size, so it may run for months.
class LogText final {
public:
    explicit LogText(const Clock& clock);

    // The log becomes this one entry. Returns the entry as written.
    QString Start(const QString& text);
    // Adds an entry at the end. Returns the entry as written.
    QString Append(const QString& text);

    const QStringList& Entries() const { return entries; }
    // The whole log: the entries joined by CR LF, none before the first or after the last.
    QString Text() const;

private:
    QString Entry(const QString& text) const;

    const Clock& clock;
    QStringList entries;
};
