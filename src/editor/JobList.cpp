#include "editor/JobList.h"

#include <QDropEvent>
#include <QEvent>
#include <QMimeData>
#include <QHash>
#include <QStyledItemDelegate>

#include <algorithm>
#include <utility>

namespace {

// The roles whose change can change a row's size; no roles named means any.
bool MayResizeRow(const QList<int>& roles)
{
    static constexpr int kSizeRoles[] = {Qt::DisplayRole, Qt::EditRole, Qt::FontRole, Qt::SizeHintRole};
    return roles.isEmpty()
           || std::any_of(std::begin(kSizeRoles), std::end(kSizeRoles), [&](int role) { return roles.contains(role); });
}

} // namespace

// The rows' sizes as the style measures them, kept by text and by whether the
// row has an icon, which is all that a row's size follows from in this list.
class JobList::RowSizes final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const Key key{index.data(Qt::DisplayRole).toString(), index.data(Qt::DecorationRole).isValid()};
        auto size = sizes.constFind(key);
        if (size == sizes.cend())
            size = sizes.insert(key, QStyledItemDelegate::sizeHint(option, index));
        return *size;
    }

    void Forget() { sizes.clear(); }

private:
    using Key = std::pair<QString, bool>;
    mutable QHash<Key, QSize> sizes;
};

JobList::JobList(QWidget* parent)
    : QListWidget(parent)
    , rowSizes(new RowSizes(this))
{
    setItemDelegate(rowSizes);
    setAcceptDrops(true);
    // The sizes of rows deleted are not kept.
    connect(model(), &QAbstractItemModel::rowsRemoved, rowSizes, &RowSizes::Forget);
}

namespace {

bool IsImport(const QMimeData* data)
{
    return data && ((data->hasUrls() && data->urls().front().isLocalFile()) || data->hasText());
}

} // namespace

void JobList::dragEnterEvent(QDragEnterEvent* event)
{
    if (IsImport(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void JobList::dragMoveEvent(QDragMoveEvent* event)
{
    if (IsImport(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void JobList::dropEvent(QDropEvent* event)
{
    if (!IsImport(event->mimeData())) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    emit Dropped(*event->mimeData());
}

void JobList::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles)
{
    if (MayResizeRow(roles))
        QListWidget::dataChanged(topLeft, bottomRight, roles);
    else
        QAbstractItemView::dataChanged(topLeft, bottomRight, roles); // repaints the rows, lays out none
}

// Another font or style measures every row anew.
void JobList::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        rowSizes->Forget();
    QListWidget::changeEvent(event);
}
