/*
 * Keeps the log as one run of UTF-8 bytes plus the offset where each entry starts, and serves it
 * as a list model. Start and Append stamp the text, store it and return the stamped entry. What is
 * stored and what the views have been told are counted apart: Append changes the store at once,
 * and PublishRows later announces the difference, immediately unless HoldRows is on. Offsets count
 * from the first byte since Start, so dropping old entries leaves the others' offsets unchanged.
 */
#include "desktop/LogText.h"

#include "platform/Services.h"

#include <algorithm>
#include <ctime>
#include <utility>

namespace {

QString FormatInLocale(const char* format, const QDateTime& when)
{
    const QDate date = when.date();
    const QTime time = when.time();
    std::tm fields{};
    fields.tm_year = date.year() - 1900;
    fields.tm_mon = date.month() - 1;
    fields.tm_mday = date.day();
    // Qt counts Monday as 1 to Sunday as 7, the C library Sunday as 0: 7 % 7 = 0.
    fields.tm_wday = date.dayOfWeek() % 7;
    fields.tm_yday = date.dayOfYear() - 1;
    fields.tm_hour = time.hour();
    fields.tm_min = time.minute();
    fields.tm_sec = time.second();
    fields.tm_isdst = -1;
    char buffer[256];
    // The length is 0 when the result does not fit the buffer, which gives an empty string.
    const size_t length = std::strftime(buffer, sizeof buffer, format, &fields);
    return QString::fromLocal8Bit(buffer, static_cast<qsizetype>(length));
}

} // namespace

QString LogTimestamp(const QDateTime& when)
{
    const QTime time = when.time();
    // Milliseconds are ignored, so the whole first second of a day shows the date alone.
    const bool midnight = time.hour() == 0 && time.minute() == 0 && time.second() == 0;
    return FormatInLocale(midnight ? "%x" : "%x %X", when);
}

LogText::LogText(const Clock& clock_, QObject* parent)
    : QAbstractListModel(parent)
    , clock(clock_)
{
}

QString LogText::Start(const QString& text)
{
    const QString entry = Entry(text);
    const QByteArray utf8 = entry.toUtf8();
    // A reset replaces all rows at once, even while rows are held, so no removals or insertions
    // stay pending.
    beginResetModel();
    bytes.assign(utf8.begin(), utf8.end());
    starts = {0};
    dropped = 0;
    rowsShown = 1;
    rowsGone = 0;
    endResetModel();
    return entry;
}

QString LogText::Append(const QString& text)
{
    const QString entry = Entry(text);
    if (starts.size() == kMaxEntries) {
        // With starts 0, 30, 75 and nothing dropped, 30 bytes go and dropped becomes 30; the entry
        // at 30 is then found at 30 - 30 = 0.
        const qint64 next = starts[1];
        bytes.erase(bytes.begin(), bytes.begin() + (next - dropped));
        dropped = next;
        starts.pop_front();
        // An entry that no view knew of goes unannounced.
        if (rowsGone < rowsShown)
            ++rowsGone;
    }
    const QByteArray utf8 = entry.toUtf8();
    starts.push_back(dropped + static_cast<qint64>(bytes.size()));
    bytes.insert(bytes.end(), utf8.begin(), utf8.end());
    if (!holding)
        PublishRows();
    return entry;
}

void LogText::HoldRows(bool hold)
{
    holding = hold;
    if (!hold)
        PublishRows();
}

void LogText::PublishRows()
{
    // Removals come first, so the remaining rows line up with the oldest kept entries. After 3
    // appends to a full log of 100000, rows 0 to 2 go, leaving 99997, then rows 99997 to 99999 are
    // inserted.
    if (rowsGone > 0) {
        beginRemoveRows({}, 0, rowsGone - 1);
        rowsShown -= std::exchange(rowsGone, 0);
        endRemoveRows();
    }
    if (const int kept = static_cast<int>(starts.size()); kept > rowsShown) {
        beginInsertRows({}, rowsShown, kept - 1);
        rowsShown = kept;
        endInsertRows();
    }
}

// The row counts kept entries, not the views' rows, and must be below starts.size(). The last
// entry has no successor and runs to the end of the bytes.
QString LogText::EntryAt(size_t row) const
{
    const auto begin = bytes.begin() + (starts[row] - dropped);
    const auto end = row + 1 < starts.size() ? bytes.begin() + (starts[row + 1] - dropped) : bytes.end();
    QByteArray utf8(end - begin, Qt::Uninitialized);
    std::copy(begin, end, utf8.begin());
    return QString::fromUtf8(utf8);
}

QStringList LogText::Entries() const
{
    QStringList list;
    list.reserve(static_cast<qsizetype>(starts.size()));
    for (size_t row = 0; row < starts.size(); ++row)
        list.append(EntryAt(row));
    return list;
}

QString LogText::Text() const
{
    return Entries().join(QStringLiteral("\r\n"));
}

int LogText::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : rowsShown;
}

QVariant LogText::data(const QModelIndex& index, int role) const
{
    // Rows below rowsGone are still known to the views, but their text is already dropped, so they
    // read as empty until PublishRows.
    if (role != Qt::DisplayRole || index.row() < rowsGone
        || !checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    return EntryAt(static_cast<size_t>(index.row() - rowsGone));
}

QString LogText::Entry(const QString& text) const
{
    return LogTimestamp(clock.Now()) + text;
}
