#include "desktop/LogText.h"

#include "platform/Services.h"

#include <ctime>

namespace {

QString FormatInLocale(const char* format, const QDateTime& when)
{
    const QDate date = when.date();
    const QTime time = when.time();
    std::tm fields{};
    fields.tm_year = date.year() - 1900;
    fields.tm_mon = date.month() - 1;
    fields.tm_mday = date.day();
    fields.tm_wday = date.dayOfWeek() % 7;
    fields.tm_yday = date.dayOfYear() - 1;
    fields.tm_hour = time.hour();
    fields.tm_min = time.minute();
    fields.tm_sec = time.second();
    fields.tm_isdst = -1;
    char buffer[256];
    const size_t length = std::strftime(buffer, sizeof buffer, format, &fields);
    return QString::fromLocal8Bit(buffer, static_cast<qsizetype>(length));
}

} // namespace

QString LogTimestamp(const QDateTime& when)
{
    const QTime time = when.time();
    const bool midnight = time.hour() == 0 && time.minute() == 0 && time.second() == 0;
    return FormatInLocale(midnight ? "%x" : "%x %X", when);
}

LogText::LogText(const Clock& clock_)
    : clock(clock_)
{
}

QString LogText::Start(const QString& text)
{
    entries = {Entry(text)};
    return entries.back();
}

QString LogText::Append(const QString& text)
{
    entries.append(Entry(text));
    return entries.back();
}

QString LogText::Text() const
{
    return entries.join(QStringLiteral("\r\n"));
}

QString LogText::Entry(const QString& text) const
{
    return LogTimestamp(clock.Now()) + text;
}
