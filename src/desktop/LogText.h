#pragma once

#include <QAbstractListModel>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <deque>

class Clock;

// The log's timestamp: the local date and time in the C library's locale
// formats (%x, a blank, %X); at exactly midnight, the date alone.
QString LogTimestamp(const QDateTime& when);

// The activity log: entries oldest first, each a timestamp followed at once by
// the entry's text. It keeps the newest kMaxEntries entries (older ones go from
// the top), each once, in UTF-8, packed one after the other; it is the model that the log window shows, one
// row per entry. An append costs the same whatever the log's size, so it may
// run for months.
class LogText final : public QAbstractListModel {
    Q_OBJECT

public:
    static constexpr int kMaxEntries = 100000;

    explicit LogText(const Clock& clock, QObject* parent = nullptr);

    // The log becomes this one entry. Returns the entry as written.
    QString Start(const QString& text);
    // Adds an entry at the end, dropping the oldest when the log is full. Returns the entry as written.
    QString Append(const QString& text);

    // While held, the entries appended are kept at once but the views learn of
    // them (and of the oldest that went) only at PublishRows, all in one go:
    // a view then scrolls and repaints once for a burst of entries.
    void HoldRows(bool hold);
    void PublishRows();

    QStringList Entries() const;
    // The whole log: the entries joined by CR LF, none before the first or after the last.
    QString Text() const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    QString Entry(const QString& text) const;
    QString EntryAt(size_t row) const;

    const Clock& clock;
    // The kept entries' UTF-8, one after the other, without a separator: no
    // block of memory per entry, and the oldest go from the front at no cost.
    std::deque<char> bytes;
    std::deque<qint64> starts; // where each kept entry begins, counted from the first byte ever kept
    qint64 dropped = 0;        // bytes dropped from the front so far
    bool holding = false;
    // The rows the views know: the last rowsShown - rowsGone of them are the
    // oldest kept entries; the first rowsGone are entries dropped since.
    int rowsShown = 0;
    int rowsGone = 0;
};
