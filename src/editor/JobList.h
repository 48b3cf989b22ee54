#pragma once

#include <QListWidget>

class QMimeData;
class QStyledItemDelegate;

// The job list: one row per job, each a line of text with at most an icon of
// the view's icon size. A plain list view lays out every row again after any
// change of any row's data, measuring each URL, and measures a row again each
// time it repaints it, which made each visit cost time in proportion to the
// number of jobs while the window shows. Here a row is measured once, and a
// change of its data that cannot change its size (the queued mark, the
// tooltip, the icon) repaints that row alone. Files and text dropped on the
// list are handed on, for the import.
class JobList final : public QListWidget {
    Q_OBJECT

public:
    explicit JobList(QWidget* parent = nullptr);

signals:
    void Dropped(const QMimeData& data);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles) override;
    void changeEvent(QEvent* event) override;

private:
    class RowSizes;
    RowSizes* rowSizes;
};
