#include "app/frmMain.h"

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

namespace {

// The client area keeps this size; every control sits at a fixed place in it.
// The banner at (8, 280, 473, 65) ends 8 px inside its right and bottom
// edges, as it starts 8 px from its left edge, so its whole frame shows.
constexpr QSize kClientSize(489, 353);

template <typename Widget>
Widget* Place(Widget* widget, const char* name, const QRect& geometry)
{
    widget->setObjectName(QLatin1String(name));
    widget->setGeometry(geometry);
    return widget;
}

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
    client->setFixedSize(kClientSize);
    // DejaVu Sans at 11 pixels fits every caption into its control at 96 dpi
    // (the usual 12 does not). A frame's border runs through the middle of its
    // caption, so the controls placed near a frame's top edge sit inside it.
    // The job list's frame takes the highlight colour while the list has the
    // keyboard focus, as the text boxes' frames do.
    client->setStyleSheet(QStringLiteral(
        "* { font-size: 11px; }"
        "QGroupBox { border: 1px solid palette(mid); border-radius: 2px; margin-top: 6px; }"
        "QGroupBox::title { subcontrol-origin: margin; left: 6px; padding: 0 2px; }"
        "QListWidget { border: 1px solid palette(mid); }"
        "QListWidget:focus { border: 1px solid palette(highlight); }"));
    setCentralWidget(client);
    // The window is as large as the client area and the menu bar, and no larger.
    layout()->setSizeConstraint(QLayout::SetFixedSize);

    Frame1 = Place(new QGroupBox(QStringLiteral("Job List"), client), "Frame1", {8, 0, 465, 273});
    List1 = Place(new JobList(Frame1), "List1", {8, 16, 449, 84});
    List1->setSelectionMode(QAbstractItemView::SingleSelection);
    // The state icons at their own size, so every row is as high as the others.
    List1->setIconSize(QSize(16, 16));
    Label5 = Place(new QLabel(QStringLiteral("URL:"), Frame1), "Label5", {8, 120, 49, 17});
    txtUrl = Place(new QLineEdit(Frame1), "txtUrl", {40, 120, 297, 19});
    cmdAdd = Place(new QPushButton(QStringLiteral("Add"), Frame1), "cmdAdd", {344, 120, 49, 25});
    cmdDelete = Place(new QPushButton(QStringLiteral("Delete"), Frame1), "cmdDelete", {400, 120, 57, 25});

    Frame2 = Place(new QGroupBox(QStringLiteral("Job Properties"), Frame1), "Frame2", {8, 152, 449, 113});
    Frame2->setEnabled(false);
    Check1 = Place(new QCheckBox(QStringLiteral("Enabled"), Frame2), "Check1", {8, 24, 89, 17});
    Label1 = Place(new QLabel(QStringLiteral("Interval:"), Frame2), "Label1", {8, 48, 49, 17});
    Text2[0] = Place(new QLineEdit(Frame2), "Text2_0", {64, 48, 49, 19});
    Label2 = Place(new QLabel(QStringLiteral("-"), Frame2), "Label2", {120, 48, 17, 17});
    Text2[1] = Place(new QLineEdit(Frame2), "Text2_1", {136, 48, 49, 19});
    Label3 = Place(new QLabel(QStringLiteral("Time until next visit:"), Frame2), "Label3", {8, 80, 121, 17});
    Label4 = Place(new QLabel(Frame2), "Label4", {128, 80, 137, 17});
    cmdSave = Place(new QPushButton(QStringLiteral("Save Changes"), Frame2), "cmdSave", {280, 16, 161, 89});

    // The banner: a picture box, which takes the focus like the other controls.
    Picture1 = Place(new QLabel(client), "Picture1", {8, 280, 473, 65});
    Picture1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Picture1->setFocusPolicy(Qt::TabFocus);

    QWidget* const focusOrder[] = {List1, txtUrl, cmdAdd, cmdDelete, Text2[1], cmdSave, Text2[0], Check1, Picture1};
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
    mnuVisitNow = JobMenu->addAction(QStringLiteral("Visit Now"));
    mnuVisitNow->setObjectName(QStringLiteral("mnuVisitNow"));
    mnuDelete = JobMenu->addAction(QStringLiteral("Delete"));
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
    const DeleteOutcome outcome = DeleteJob(Jobs, List1->count(), row, context.JobFilePathForSaving());
    if (outcome.deleted) {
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
    const SaveOutcome outcome = SaveJobChanges(Jobs, List1->currentRow(), panel, draw, context.JobFilePathForSaving());
    if (outcome.countdown) {
        Label4->setText(MinutesReadout(*outcome.countdown));
        health->ShowTrayHealth(); // the job may count again, or no more
    }
    if (outcome.message)
        platform::ShowMessage(*outcome.message);
}
