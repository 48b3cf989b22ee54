#include "app/frmMain.h"

#include "banner/BannerLabel.h"
#include "desktop/Accessibility.h"
#include "desktop/JobHealthMonitor.h"
#include "editor/JobCommands.h"
#include "editor/JobList.h"
#include "editor/Readout.h"
#include "jobs/UrlText.h"
#include "platform/MessageBox.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QStyle>

#include <algorithm>
#include <utility>

namespace {

// The client area's size in the layout; every control sits at a fixed place in
// it. The banner at (8, 280, 473, 65) ends 8 px inside its right and bottom
// edges, as it starts 8 px from its left edge, so its whole frame shows.
constexpr QSize kClientSize(489, 353);

// The controls at their places in the layout, in pixels at 96 dots per inch,
// drawn for a font of 13 pixels a line (DejaVu Sans at 11 pixels). The font is
// the desktop's: with a larger one every place grows by the same factor, as
// the font's lines do, and further where a caption would still not fit, so
// the window keeps its arrangement and the room around its text.
class FixedLayout {
public:
    template <typename Widget>
    Widget* Place(Widget* widget, const char* name, const QRect& geometry)
    {
        widget->setObjectName(QLatin1String(name));
        places.append({widget, geometry});
        return widget;
    }

    // Sets every control's geometry and the client area's size.
    void Apply(QWidget* client) const
    {
        const double factor = std::max(QFontMetricsF(client->font()).height() / kLayoutLineHeight, FitScale());
        const auto scaled = [factor](int length) { return qRound(length * factor); };
        for (const auto& [widget, rect] : places)
            widget->setGeometry(QRect(QPoint(scaled(rect.left()), scaled(rect.top())),
                                      QPoint(scaled(rect.left() + rect.width()) - 1, scaled(rect.top() + rect.height()) - 1)));
        client->setFixedSize(scaled(kClientSize.width()), scaled(kClientSize.height()));
    }

private:
    static constexpr double kLayoutLineHeight = 13.0;

    // The smallest factor, at least 1, at which every caption fits its control.
    double FitScale() const
    {
        double factor = 1.0;
        for (const auto& [widget, rect] : places) {
            const QSize needed = NeededSize(widget);
            factor = std::max({factor, double(needed.width()) / rect.width(), double(needed.height()) / rect.height()});
        }
        return factor;
    }

    static QSize NeededSize(QWidget* widget)
    {
        widget->ensurePolished();
        const QFontMetrics metrics(widget->font());
        const QStyle* style = widget->style();
        if (qobject_cast<QLabel*>(widget))
            return widget->sizeHint();
        // A check box's text and its indicator must show whole.
        if (qobject_cast<QCheckBox*>(widget))
            return {widget->sizeHint().width(),
                    std::max(metrics.height(), style->pixelMetric(QStyle::PM_IndicatorHeight, nullptr, widget))};
        if (auto* button = qobject_cast<QPushButton*>(widget)) {
            const int margin = style->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button);
            return {metrics.size(Qt::TextShowMnemonic, button->text()).width() + 2 * margin, metrics.height() + margin};
        }
        if (auto* box = qobject_cast<QGroupBox*>(widget))
            return {metrics.size(Qt::TextShowMnemonic, box->title()).width() + 2 * metrics.averageCharWidth(), 0};
        if (qobject_cast<QLineEdit*>(widget))
            return {0, metrics.height()};
        return {};
    }

    QList<std::pair<QWidget*, QRect>> places;
};

void ClearJobProperties(frmMain& form)
{
    form.Check1->setChecked(false);
    form.Text2[0]->clear();
    form.Text2[1]->clear();
    form.Label4->clear();
}

} // namespace

void frmMain::BuildJobEditor()
{
    setWindowTitle(QStringLiteral("Tolvar - Vavi"));
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);

    auto* client = new QWidget(this);
    // The text is in the desktop's font and size. A frame's border runs through
    // the middle of its caption, so the controls placed near a frame's top edge
    // sit inside it; its margins follow the font. The job list's frame takes the
    // highlight colour while the list has the keyboard focus, as the text boxes'
    // frames do.
    client->setStyleSheet(QStringLiteral(
        "QGroupBox { border: 1px solid palette(mid); border-radius: 2px; margin-top: 0.6em; }"
        "QGroupBox::title { subcontrol-origin: margin; left: 0.6em; padding: 0 0.2em; }"
        "QListWidget { border: 1px solid palette(mid); }"
        "QListWidget:focus { border: 1px solid palette(highlight); }"));
    setCentralWidget(client);
    // The window is as large as the client area and the menu bar, and no larger.
    layout()->setSizeConstraint(QLayout::SetFixedSize);

    // An underlined letter in a caption is its Alt key: a label's takes the
    // focus to its box, a button's presses it, the check box's turns it. They
    // differ from each other and from the menu bar's.
    FixedLayout layout;
    Frame1 = layout.Place(new QGroupBox(QStringLiteral("Job List"), client), "Frame1", {8, 0, 465, 273});
    List1 = layout.Place(new JobList(Frame1), "List1", {8, 16, 449, 84});
    List1->setSelectionMode(QAbstractItemView::SingleSelection);
    // The state icons at their own size, so every row is as high as the others.
    List1->setIconSize(QSize(16, 16));
    KeepSelectionReadable(List1);
    Label5 = layout.Place(new QLabel(QStringLiteral("&URL:"), Frame1), "Label5", {8, 120, 49, 17});
    txtUrl = layout.Place(new QLineEdit(Frame1), "txtUrl", {40, 120, 297, 19});
    cmdAdd = layout.Place(new QPushButton(QStringLiteral("&Add"), Frame1), "cmdAdd", {344, 120, 49, 25});
    cmdDelete = layout.Place(new QPushButton(QStringLiteral("&Delete"), Frame1), "cmdDelete", {400, 120, 57, 25});

    Frame2 = layout.Place(new QGroupBox(QStringLiteral("Job Properties"), Frame1), "Frame2", {8, 152, 449, 113});
    Frame2->setEnabled(false);
    Check1 = layout.Place(new QCheckBox(QStringLiteral("&Enabled"), Frame2), "Check1", {8, 24, 89, 17});
    Label1 = layout.Place(new QLabel(QStringLiteral("&Interval:"), Frame2), "Label1", {8, 48, 49, 17});
    Text2[0] = layout.Place(new QLineEdit(Frame2), "Text2_0", {64, 48, 49, 19});
    Label2 = layout.Place(new QLabel(QStringLiteral("-"), Frame2), "Label2", {120, 48, 17, 17});
    Text2[1] = layout.Place(new QLineEdit(Frame2), "Text2_1", {136, 48, 49, 19});
    Label3 = layout.Place(new QLabel(QStringLiteral("Time until next visit:"), Frame2), "Label3", {8, 80, 121, 17});
    Label4 = layout.Place(new QLabel(Frame2), "Label4", {128, 80, 137, 17});
    cmdSave = layout.Place(new QPushButton(QStringLiteral("&Save Changes"), Frame2), "cmdSave", {280, 16, 161, 89});

    // The banner: a picture that takes the focus like the other controls.
    Picture1 = layout.Place(new BannerLabel(client), "Picture1", {8, 280, 473, 65});

    // What a screen reader says of each control: a label names the box it
    // stands before (and shows its Alt key only with it); the others are named
    // here. A frame inside a frame would otherwise take the outer frame's caption.
    Label5->setBuddy(txtUrl);
    Label1->setBuddy(Text2[0]);
    Label3->setBuddy(Label4);
    layout.Apply(client);
    Frame1->setAccessibleName(QStringLiteral("Job List"));
    Frame2->setAccessibleName(QStringLiteral("Job Properties"));
    List1->setAccessibleName(QStringLiteral("Jobs"));
    Text2[0]->setAccessibleName(QStringLiteral("Lower bound, minutes"));
    Text2[1]->setAccessibleName(QStringLiteral("Upper bound, minutes"));
    Picture1->setAccessibleName(QStringLiteral("Banner"));

    // The focus goes from the top left to the bottom right.
    QWidget* const focusOrder[] = {List1, txtUrl, cmdAdd, cmdDelete, Check1, Text2[0], Text2[1], cmdSave, Picture1};
    for (size_t i = 1; i < std::size(focusOrder); ++i)
        setTabOrder(focusOrder[i - 1], focusOrder[i]);

    // The current row is the selected row, and the user cannot clear the
    // selection (a Ctrl+click or a Ctrl+arrow key would otherwise leave the
    // current row unselected).
    const auto selectCurrentRow = [this] {
        const QModelIndex current = List1->currentIndex();
        if (current.isValid() && !List1->selectionModel()->isSelected(current))
            List1->selectionModel()->select(current, QItemSelectionModel::ClearAndSelect);
    };
    connect(List1->selectionModel(), &QItemSelectionModel::selectionChanged, this, selectCurrentRow);
    // Every change of the current row, by mouse, keyboard or program, runs the click handling.
    connect(List1, &QListWidget::currentRowChanged, this, [this, selectCurrentRow] {
        selectCurrentRow();
        List1_Click();
    });
    connect(cmdAdd, &QPushButton::clicked, this, &frmMain::cmdAdd_Click);
    connect(cmdDelete, &QPushButton::clicked, this, &frmMain::cmdDelete_Click);
    connect(cmdSave, &QPushButton::clicked, this, &frmMain::cmdSave_Click);

    // Enter in the URL box adds, Enter in an interval box saves.
    connect(txtUrl, &QLineEdit::returnPressed, this, &frmMain::cmdAdd_Click);
    for (QLineEdit* box : Text2)
        connect(box, &QLineEdit::returnPressed, this, &frmMain::cmdSave_Click);

    BuildJobMenu();
}

void frmMain::BuildJobMenu()
{
    JobMenu = new QMenu(List1);
    JobMenu->setObjectName(QStringLiteral("JobMenu"));
    // Alt keys V and D; S stays free for a further item.
    mnuVisitNow = JobMenu->addAction(QStringLiteral("&Visit Now"));
    mnuVisitNow->setObjectName(QStringLiteral("mnuVisitNow"));
    mnuDelete = JobMenu->addAction(QStringLiteral("&Delete"));
    mnuDelete->setObjectName(QStringLiteral("mnuDelete"));
    mnuDelete->setShortcut(QKeySequence::Delete);
    mnuDelete->setShortcutContext(Qt::WidgetShortcut);
    List1->addAction(mnuDelete);
    // Queued, so that the visit's wait runs after the menu has finished its own work.
    connect(mnuVisitNow, &QAction::triggered, this, &frmMain::VisitNow, Qt::QueuedConnection);
    connect(mnuDelete, &QAction::triggered, this, &frmMain::cmdDelete_Click);

    List1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(List1, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        mnuVisitNow->setEnabled(List1->currentRow() >= 0);
        JobMenu->popup(List1->viewport()->mapToGlobal(pos));
    });
    OpenContextMenuOnShiftF10(List1);
}

void frmMain::List1_Click()
{
    if (List1->count() == 0)
        return;
    Frame2->setEnabled(true);
    ShowJobProperties(List1->currentRow());
}

void frmMain::ShowJobProperties(int row)
{
    // Only a malformed job file leaves a row without a slot; it shows an empty panel.
    if (!Jobs.HasSlot(row)) {
        ClearJobProperties(*this);
        return;
    }
    const Job& job = Jobs.Slot(row);
    Check1->setChecked(job.enabled);
    Text2[0]->setText(QString::number(job.lower));
    Text2[1]->setText(QString::number(job.upper));
    Label4->setText(CountdownReadout(job.random));
}

void frmMain::cmdAdd_Click()
{
    const QString url = txtUrl->text();
    if (const std::optional<QString> refusal = AddJob(Jobs, List1->count(), url)) {
        platform::ShowMessage(*refusal);
        return;
    }
    List1->addItem(UrlForDisplay(url));
    txtUrl->clear();
    const int last = List1->count() - 1;
    List1->setCurrentRow(last); // the click handling enables the panel and shows the new job
    ShowJobProperties(last);
}

void frmMain::cmdDelete_Click()
{
    const int row = List1->selectedItems().isEmpty() ? -1 : List1->currentRow();
    const QString url = Jobs.HasSlot(row) ? Jobs.Slot(row).url : QString();
    const DeleteOutcome outcome = DeleteJob(Jobs, List1->count(), row, context.JobFilePathForSaving());
    if (outcome.deleted) {
        health->JobNoLongerVisited(url);
        delete List1->takeItem(row);
        if (List1->count() > 0) {
            // Row 0 may be the current row already (the list moves its current
            // row while the old one goes), so the click handling runs here too.
            List1->setCurrentRow(0);
            List1_Click();
        } else {
            ClearJobProperties(*this);
            Frame2->setEnabled(false);
        }
        health->ShowTrayHealth();
    }
    if (outcome.message)
        platform::ShowMessage(*outcome.message);
}

void frmMain::cmdSave_Click()
{
    const PanelInput panel{Check1->isChecked(), Text2[0]->text(), Text2[1]->text()};
    const auto draw = [this](qint16 lower, qint16 upper) { return DrawCountdown(lower, upper); };
    const int row = List1->currentRow();
    const bool wasEnabled = Jobs.HasSlot(row) && Jobs.Slot(row).enabled;
    const SaveOutcome outcome = SaveJobChanges(Jobs, row, panel, draw, context.JobFilePathForSaving());
    if (outcome.countdown) {
        if (wasEnabled && !Jobs.Slot(row).enabled)
            health->JobNoLongerVisited(Jobs.Slot(row).url);
        Label4->setText(MinutesReadout(*outcome.countdown));
        health->ShowTrayHealth(); // the job may count again, or no more
    }
    if (outcome.message)
        platform::ShowMessage(*outcome.message);
}
