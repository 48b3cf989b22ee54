#include "app/frmMain.h"

#include "banner/BannerLabel.h"
#include "desktop/Accessibility.h"
#include "desktop/JobHealthMonitor.h"
#include "editor/ImportDialog.h"
#include "editor/JobCommands.h"
#include "editor/JobImport.h"
#include "editor/JobList.h"
#include "editor/Readout.h"
#include "jobs/UrlText.h"
#include "platform/AtomicWrite.h"
#include "platform/MessageBox.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QRegularExpression>
#include <QPushButton>
#include <QSet>
#include <QShortcut>
#include <QStyle>

#include <algorithm>
#include <utility>

namespace {

// The client area's size in the layout; every control sits at a fixed place in
// it. The banner at (8, 304, 473, 65) ends 8 px inside its right and bottom
// edges, as it starts 8 px from its left edge, so its whole frame shows.
constexpr QSize kClientSize(489, 377);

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

// What an edit put into `before` to make `after`: the part between what the
// two texts share at their start and at their end.
QString InsertedText(const QString& before, const QString& after)
{
    qsizetype start = 0;
    while (start < before.size() && start < after.size() && before[start] == after[start])
        ++start;
    qsizetype end = 0;
    while (end < before.size() - start && end < after.size() - start
           && before[before.size() - 1 - end] == after[after.size() - 1 - end])
        ++end;
    return after.mid(start, after.size() - start - end);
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
    Frame1 = layout.Place(new QGroupBox(QStringLiteral("Job List"), client), "Frame1", {8, 0, 465, 297});
    // The filter row above the list: the text that the shown addresses hold,
    // the failing jobs alone, and how many rows show.
    Label6 = layout.Place(new QLabel(QStringLiteral("Fil&ter:"), Frame1), "Label6", {8, 16, 41, 17});
    txtFilter = layout.Place(new QLineEdit(Frame1), "txtFilter", {48, 16, 161, 19});
    chkFailing = layout.Place(new QCheckBox(QStringLiteral("Failin&g only"), Frame1), "chkFailing", {216, 16, 105, 17});
    lblCount = layout.Place(new QLabel(FilterCount(0, 0), Frame1), "lblCount", {328, 16, 129, 17});
    lblCount->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    auto* jobList = layout.Place(new JobList(Frame1), "List1", {8, 40, 449, 84});
    List1 = jobList;
    List1->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // The state icons at their own size, so every row is as high as the others.
    List1->setIconSize(QSize(16, 16));
    KeepSelectionReadable(List1);
    Label5 = layout.Place(new QLabel(QStringLiteral("&URL:"), Frame1), "Label5", {8, 144, 49, 17});
    txtUrl = layout.Place(new QLineEdit(Frame1), "txtUrl", {40, 144, 297, 19});
    cmdAdd = layout.Place(new QPushButton(QStringLiteral("&Add"), Frame1), "cmdAdd", {344, 144, 49, 25});
    cmdDelete = layout.Place(new QPushButton(QStringLiteral("&Delete"), Frame1), "cmdDelete", {400, 144, 57, 25});

    Frame2 = layout.Place(new QGroupBox(QStringLiteral("Job Properties"), Frame1), "Frame2", {8, 176, 449, 113});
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
    Picture1 = layout.Place(new BannerLabel(client), "Picture1", {8, 304, 473, 65});

    // What a screen reader says of each control: a label names the box it
    // stands before (and shows its Alt key only with it); the others are named
    // here. A frame inside a frame would otherwise take the outer frame's caption.
    Label6->setBuddy(txtFilter);
    Label5->setBuddy(txtUrl);
    Label1->setBuddy(Text2[0]);
    Label3->setBuddy(Label4);
    layout.Apply(client);
    Frame1->setAccessibleName(QStringLiteral("Job List"));
    Frame2->setAccessibleName(QStringLiteral("Job Properties"));
    List1->setAccessibleName(QStringLiteral("Jobs"));
    lblCount->setAccessibleName(QStringLiteral("Jobs shown"));
    Text2[0]->setAccessibleName(QStringLiteral("Lower bound, minutes"));
    Text2[1]->setAccessibleName(QStringLiteral("Upper bound, minutes"));
    Picture1->setAccessibleName(QStringLiteral("Banner"));

    // The focus goes from the top left to the bottom right.
    QWidget* const focusOrder[] = {txtFilter, chkFailing, List1,    txtUrl,  cmdAdd,  cmdDelete,
                                   Check1,    Text2[0],   Text2[1], cmdSave, Picture1};
    for (size_t i = 1; i < std::size(focusOrder); ++i)
        setTabOrder(focusOrder[i - 1], focusOrder[i]);
    // The window opens with the focus in the job list, where its menu key and
    // Shift+F10 open the job menu, not in the filter row above it.
    List1->setFocus();

    // Shift and Ctrl select several rows, by mouse and by keyboard (Ctrl+A all
    // of them). The user cannot clear the selection: while the list has rows,
    // the current row is selected when no other is. Every change of the
    // selection or of the current row, by mouse, keyboard or program, runs the
    // click handling.
    const auto selectionChanged = [this] {
        if (bRemovingRows)
            return;
        const QModelIndex current = List1->currentIndex();
        if (current.isValid() && !List1->selectionModel()->hasSelection())
            List1->selectionModel()->select(current, QItemSelectionModel::Select);
        List1_Click();
    };
    connect(List1->selectionModel(), &QItemSelectionModel::selectionChanged, this, selectionChanged);
    connect(List1, &QListWidget::currentRowChanged, this, selectionChanged);
    connect(cmdAdd, &QPushButton::clicked, this, &frmMain::cmdAdd_Click);
    connect(cmdDelete, &QPushButton::clicked, this, &frmMain::cmdDelete_Click);
    connect(cmdSave, &QPushButton::clicked, this, &frmMain::cmdSave_Click);

    // A paste of several lines is a list of addresses: it goes to the import,
    // and the box keeps what it held. A line break never enters an address.
    connect(txtUrl, &QLineEdit::textEdited, this, [this](const QString& text) {
        static const QRegularExpression lineBreaks(QStringLiteral("[\r\n]+"));
        const QStringList lines = text.split(lineBreaks, Qt::SkipEmptyParts);
        if (lines.size() == 1 && lines.front() != text) {
            txtUrl->setText(lines.front());
        } else if (lines.size() > 1) {
            txtUrl->undo();
            ImportJobsFromText(InsertedText(txtUrl->text(), text));
        }
    });
    // A file or text dropped on the list is imported.
    connect(jobList, &JobList::Dropped, this, [this](const QMimeData& data) {
        if (data.hasUrls() && data.urls().front().isLocalFile())
            ImportJobsFromFile(data.urls().front().toLocalFile());
        else if (data.hasText())
            ImportJobsFromText(data.text());
    });

    // The filter: Ctrl+F takes the focus to it; each change shows the rows anew,
    // and a visit, which changes its row's data, shows or hides that row alone.
    auto* find = new QShortcut(QKeySequence::Find, this);
    connect(find, &QShortcut::activated, this, [this] {
        txtFilter->setFocus(Qt::ShortcutFocusReason);
        txtFilter->selectAll();
    });
    connect(txtFilter, &QLineEdit::textChanged, this, &frmMain::FilterJobList);
    connect(chkFailing, &QCheckBox::toggled, this, &frmMain::FilterJobList);
    connect(List1->model(), &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& topLeft, const QModelIndex& bottomRight) {
                for (int row = topLeft.row(); row <= bottomRight.row(); ++row) {
                    const bool shown = !List1->isRowHidden(row);
                    shownRows += int(FilterRow(row)) - int(shown);
                }
                ShowFilterCount();
            });
    // Rows added or removed change the count by what they showed, at a cost of their own number.
    connect(List1->model(), &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex&, int first, int last) {
        for (int row = first; row <= last; ++row)
            shownRows += FilterRow(row) ? 1 : 0;
        ShowFilterCount();
    });
    connect(List1->model(), &QAbstractItemModel::rowsAboutToBeRemoved, this,
            [this](const QModelIndex&, int first, int last) {
                for (int row = first; row <= last; ++row)
                    shownRows -= List1->isRowHidden(row) ? 0 : 1;
            });
    connect(List1->model(), &QAbstractItemModel::rowsRemoved, this, &frmMain::ShowFilterCount);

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
    // Alt keys V, D, R, E and B; S is Statistics', which its own file adds.
    mnuVisitNow = JobMenu->addAction(QStringLiteral("&Visit Now"));
    mnuVisitNow->setObjectName(QStringLiteral("mnuVisitNow"));
    mnuDelete = JobMenu->addAction(QStringLiteral("&Delete"));
    mnuDelete->setObjectName(QStringLiteral("mnuDelete"));
    mnuDelete->setShortcut(QKeySequence::Delete);
    mnuDelete->setShortcutContext(Qt::WidgetShortcut);
    List1->addAction(mnuDelete);
    // Edit Address changes the address of the job in place (F2 in the list).
    mnuEditAddress = JobMenu->addAction(QStringLiteral("Edit Add&ress"));
    mnuEditAddress->setObjectName(QStringLiteral("mnuEditAddress"));
    mnuEditAddress->setShortcut(QKeySequence(Qt::Key_F2));
    // Enable and Disable act on every selected job at once; so do their keys in the list.
    mnuEnable = JobMenu->addAction(QStringLiteral("&Enable"));
    mnuEnable->setObjectName(QStringLiteral("mnuEnable"));
    mnuEnable->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
    mnuDisable = JobMenu->addAction(QStringLiteral("Disa&ble"));
    mnuDisable->setObjectName(QStringLiteral("mnuDisable"));
    mnuDisable->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E));
    for (QAction* item : {mnuEditAddress, mnuEnable, mnuDisable}) {
        item->setShortcutContext(Qt::WidgetShortcut);
        List1->addAction(item);
    }
    connect(mnuEditAddress, &QAction::triggered, this, &frmMain::EditAddress);
    connect(mnuEnable, &QAction::triggered, this, [this] { EnableSelectedJobs(true); });
    connect(mnuDisable, &QAction::triggered, this, [this] { EnableSelectedJobs(false); });
    // Queued, so that the visit's wait runs after the menu has finished its own work.
    connect(mnuVisitNow, &QAction::triggered, this, &frmMain::VisitNow, Qt::QueuedConnection);
    connect(mnuDelete, &QAction::triggered, this, &frmMain::cmdDelete_Click);

    List1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(List1, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        const bool selected = !SelectedRows().isEmpty();
        for (QAction* item : {mnuVisitNow, mnuEnable, mnuDisable})
            item->setEnabled(selected);
        mnuEditAddress->setEnabled(SoleSelectedRow() >= 0);
        JobMenu->popup(List1->viewport()->mapToGlobal(pos));
    });
    OpenContextMenuOnShiftF10(List1);
}

void frmMain::List1_Click()
{
    if (List1->count() == 0)
        return;
    Frame2->setEnabled(true);
    const QList<int> rows = SelectedRows();
    if (rows.size() > 1)
        ShowSharedProperties(rows);
    else
        ShowJobProperties(rows.isEmpty() ? List1->currentRow() : rows.front());
}

QList<int> frmMain::SelectedRows() const
{
    QList<int> rows;
    for (const QModelIndex& index : List1->selectionModel()->selectedRows()) {
        if (!List1->isRowHidden(index.row()))
            rows.append(index.row());
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

int frmMain::SoleSelectedRow() const
{
    const QList<int> rows = SelectedRows();
    return rows.size() == 1 ? rows.front() : -1;
}

void frmMain::ShowJobProperties(int row)
{
    Check1->setTristate(false);
    // Only a malformed job file leaves a row without a slot; it shows an empty panel.
    if (!Jobs.HasSlot(row)) {
        ClearJobProperties(*this);
    } else {
        const Job& job = Jobs.Slot(row);
        Check1->setChecked(job.enabled);
        Text2[0]->setText(QString::number(job.lower));
        Text2[1]->setText(QString::number(job.upper));
        Label4->setText(CountdownReadout(job.random));
    }
    panelShown = {Check1->checkState(), Text2[0]->text(), Text2[1]->text()};
}

void frmMain::ShowSharedProperties(const QList<int>& rows)
{
    // What every selected job has alike shows; where they differ, the check
    // box is in its third state and a box or the readout is empty.
    const Job* first = nullptr;
    bool sameEnabled = true, sameLower = true, sameUpper = true, sameRandom = true;
    for (const int row : rows) {
        if (!Jobs.HasSlot(row))
            continue;
        const Job& job = Jobs.Slot(row);
        if (!first)
            first = &job;
        sameEnabled = sameEnabled && job.enabled == first->enabled;
        sameLower = sameLower && job.lower == first->lower;
        sameUpper = sameUpper && job.upper == first->upper;
        sameRandom = sameRandom && job.random == first->random;
    }
    if (!first) {
        ClearJobProperties(*this);
        panelShown = {Check1->checkState(), QString(), QString()};
        return;
    }
    Check1->setTristate(!sameEnabled);
    Check1->setCheckState(!sameEnabled ? Qt::PartiallyChecked : first->enabled ? Qt::Checked : Qt::Unchecked);
    Text2[0]->setText(sameLower ? QString::number(first->lower) : QString());
    Text2[1]->setText(sameUpper ? QString::number(first->upper) : QString());
    Label4->setText(sameRandom ? CountdownReadout(first->random) : QString());
    panelShown = {Check1->checkState(), Text2[0]->text(), Text2[1]->text()};
}

void frmMain::cmdAdd_Click()
{
    const QString url = txtUrl->text();
    if (const std::optional<QString> refusal = AddJob(Jobs, List1->count(), url)) {
        platform::ShowMessage(*refusal);
        return;
    }
    ShowAllRows(); // the new job shows, whatever the filter held
    List1->addItem(UrlForDisplay(url));
    txtUrl->clear();
    const int last = List1->count() - 1;
    List1->setCurrentRow(last, QItemSelectionModel::ClearAndSelect); // the click handling enables the panel and shows the new job
    ShowJobProperties(last);
}

void frmMain::cmdDelete_Click()
{
    const QList<int> rows = SelectedRows();
    if (rows.size() > 1 && !platform::AskYesNo(QStringLiteral("Delete the %L1 selected jobs?").arg(rows.size())))
        return;
    QStringList urls;
    for (const int row : rows) {
        if (Jobs.HasSlot(row))
            urls << Jobs.Slot(row).url;
    }
    const DeleteOutcome outcome =
        WriteJobFile([&](const QString& path) { return DeleteJobs(Jobs, List1->count(), rows, path); });
    if (outcome.deleted) {
        for (const QString& url : urls)
            health->JobNoLongerVisited(url);
        // Each run of neighbouring rows goes in one step, the last run first:
        // the list lays itself out, and the filter counts its rows, once a run.
        // The selection's handling waits for the end: a filtered list leaves
        // many runs, and each would read the whole selection again.
        bRemovingRows = true;
        for (qsizetype end = rows.size(); end > 0;) {
            qsizetype begin = end - 1;
            while (begin > 0 && rows[begin - 1] == rows[begin] - 1)
                --begin;
            List1->model()->removeRows(rows[begin], int(end - begin));
            end = begin;
        }
        bRemovingRows = false;
        if (List1->count() > 0) {
            // Row 0 may be the current row already (the list moves its current
            // row while the old one goes), so the click handling runs here too.
            List1->setCurrentRow(0, QItemSelectionModel::ClearAndSelect);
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
    const QList<int> rows = SelectedRows();
    const auto draw = [this](qint16 lower, qint16 upper) { return DrawCountdown(lower, upper); };
    if (rows.size() <= 1) {
        const PanelInput panel{Check1->isChecked(), Text2[0]->text(), Text2[1]->text()};
        const int row = rows.isEmpty() ? -1 : rows.front();
        const QStringList enabledBefore = EnabledJobUrls(rows);
        const SaveOutcome outcome =
            WriteJobFile([&](const QString& path) { return SaveJobChanges(Jobs, row, panel, draw, path); });
        if (outcome.countdown) {
            TellJobsDisabled(rows, enabledBefore);
            Label4->setText(MinutesReadout(*outcome.countdown));
            health->ShowTrayHealth(); // the job may count again, or no more
        }
        if (outcome.message)
            platform::ShowMessage(*outcome.message);
        return;
    }
    // Only what the user changed since the panel showed the selection.
    JobsEdit edit;
    if (Check1->checkState() != panelShown.check && Check1->checkState() != Qt::PartiallyChecked)
        edit.enabled = Check1->isChecked();
    if (Text2[0]->text() != panelShown.value1)
        edit.value1 = Text2[0]->text();
    if (Text2[1]->text() != panelShown.value2)
        edit.value2 = Text2[1]->text();
    ChangeSelectedJobs(rows, edit);
}

void frmMain::EnableSelectedJobs(bool enabled)
{
    ChangeSelectedJobs(SelectedRows(), {enabled, std::nullopt, std::nullopt});
}

void frmMain::ChangeSelectedJobs(const QList<int>& rows, const JobsEdit& edit)
{
    const auto draw = [this](qint16 lower, qint16 upper) { return DrawCountdown(lower, upper); };
    const QStringList enabledBefore = EnabledJobUrls(rows);
    const JobsOutcome outcome =
        WriteJobFile([&](const QString& path) { return SaveJobsChanges(Jobs, rows, edit, draw, path); });
    if (outcome.changed) {
        TellJobsDisabled(rows, enabledBefore);
        List1_Click(); // the panel shows what the jobs hold now
        health->ShowTrayHealth();
    }
    if (outcome.message)
        platform::ShowMessage(*outcome.message);
}

void frmMain::mnuImport_Click()
{
    const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("Import Jobs"), QString(),
                                                      QStringLiteral("Job lists (*.txt *.csv *.dat);;All files (*)"));
    if (!path.isEmpty())
        ImportJobsFromFile(path);
}

namespace {

QSet<QString> ListedUrls(const JobTable& jobs)
{
    QSet<QString> urls;
    for (const Job& job : jobs) {
        if (job.activated)
            urls.insert(job.url);
    }
    return urls;
}

} // namespace

void frmMain::ImportJobsFromFile(const QString& path)
{
    ShowImport(ReadImportFile(path, ListedUrls(Jobs)));
}

void frmMain::ImportJobsFromText(const QString& text)
{
    ShowImport(ParseImport(text.toUtf8(), ListedUrls(Jobs)));
}

void frmMain::ShowImport(const ImportFound& found)
{
    if (!found.problem.isEmpty()) {
        platform::ShowMessage(found.problem);
        return;
    }
    // The new jobs take the bounds of the job the panel shows, disabled as Add makes them.
    ImportDefaults defaults;
    if (const int row = List1->currentRow(); Jobs.HasJobs() && Jobs.HasSlot(row))
        defaults = {false, Jobs.Slot(row).lower, Jobs.Slot(row).upper};
    const QList<ImportedJob> jobs = found.jobs;
    auto* dialog = new ImportDialog(found, defaults, [this, jobs](const ImportDefaults& chosen) -> std::optional<QString> {
        const auto draw = [this](qint16 lower, qint16 upper) { return DrawCountdown(lower, upper); };
        const int first = List1->count();
        if (std::optional<QString> refusal = AddImportedJobs(Jobs, first, jobs, chosen, draw))
            return refusal;
        ShowAllRows(); // the new jobs show, whatever the filter held
        QStringList rows;
        rows.reserve(jobs.size());
        for (const ImportedJob& job : jobs)
            rows << UrlForDisplay(job.url);
        List1->addItems(rows);
        List1->setCurrentRow(List1->count() - 1, QItemSelectionModel::ClearAndSelect); // the click handling enables the panel and shows the last job
        health->ShowTrayHealth();
        if (const std::optional<QString> failure =
                WriteJobFile([&](const QString& path) { return SaveJobs(path, Jobs, false); }))
            platform::ShowMessage(*failure);
        return std::nullopt;
    }, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}

void frmMain::mnuExport_Click()
{
    const QString path = QFileDialog::getSaveFileName(
        this, QStringLiteral("Export Jobs: passwords are written as typed, to a file only you can read"),
        QStringLiteral("jobs.csv"), QStringLiteral("CSV files (*.csv)"));
    if (!path.isEmpty())
        ExportJobs(path);
}

void frmMain::ExportJobs(const QString& path)
{
    // The file holds passwords as typed: no one else may read it. A new file is
    // made so; one that exists is made so before it is replaced, which keeps its mode.
    std::optional<QString> failure;
    if (QFile::exists(path) && !QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner))
        failure = QStringLiteral("it could not be made readable by you alone");
    else
        failure = platform::WriteFileAtomically(path, JobsCsv(Jobs));
    if (failure)
        platform::ShowMessage(
            QStringLiteral("The jobs could not be exported to %1: %2").arg(QDir::toNativeSeparators(path), *failure));
}

void frmMain::FilterJobList()
{
    shownRows = 0;
    for (int row = 0; row < List1->count(); ++row)
        shownRows += FilterRow(row) ? 1 : 0;
    ShowFilterCount();
}

bool frmMain::FilterRow(int row)
{
    const bool filtering = !txtFilter->text().isEmpty() || chkFailing->isChecked();
    // A row without a slot (a malformed job file) shows only while nothing is filtered.
    const bool shows = !filtering
        || (Jobs.HasSlot(row) && ShowsInFilter(Jobs.Slot(row), txtFilter->text(), chkFailing->isChecked()));
    if (List1->isRowHidden(row) == shows)
        List1->setRowHidden(row, !shows);
    return shows;
}

void frmMain::ShowFilterCount()
{
    lblCount->setText(FilterCount(shownRows, List1->count()));
}

void frmMain::ShowAllRows()
{
    txtFilter->clear();
    chkFailing->setChecked(false);
}

void frmMain::EditAddress()
{
    const int row = SoleSelectedRow();
    if (row < 0 || !Jobs.HasSlot(row) || !Jobs.Slot(row).activated)
        return;
    // A box over the row, with the address as typed (the row hides its password).
    auto* editor = new QLineEdit(Jobs.Slot(row).url, List1->viewport());
    editor->setObjectName(QStringLiteral("AddressEditor"));
    editor->setAccessibleName(QStringLiteral("Address"));
    const QString note = QStringLiteral("Enter keeps the new address, Escape the old one. The job keeps its settings "
                                        "and its countdown; a new address starts new statistics.");
    editor->setToolTip(note);
    editor->setAccessibleDescription(note);
    editor->setGeometry(List1->visualItemRect(List1->item(row)).adjusted(0, -2, 0, 2));
    editor->selectAll();
    editor->show();
    editor->setFocus(Qt::OtherFocusReason);
    const QPersistentModelIndex job(List1->model()->index(row, 0));
    const auto close = [this, editor] {
        editor->hide();
        editor->deleteLater();
        List1->setFocus(Qt::OtherFocusReason);
    };
    // Enter keeps the new address; Escape, or the focus going elsewhere, the old one.
    connect(editor, &QLineEdit::returnPressed, this, [this, editor, job, close] {
        if (!job.isValid() || !editor->isVisible()) {
            close();
            return;
        }
        const int at = job.row();
        const QString url = editor->text();
        const QString before = Jobs.Slot(at).url;
        const JobsOutcome outcome =
            WriteJobFile([&](const QString& path) { return ChangeJobAddress(Jobs, at, url, path); });
        if (outcome.message && !outcome.changed) {
            platform::ShowMessage(*outcome.message);
            editor->setFocus(Qt::OtherFocusReason);
            return;
        }
        if (outcome.changed) {
            health->JobNoLongerVisited(before); // the old address's figures end here
            List1->item(at)->setText(UrlForDisplay(url));
        }
        close();
        if (outcome.message)
            platform::ShowMessage(*outcome.message);
    });
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), editor, nullptr, nullptr, Qt::WidgetShortcut);
    connect(escape, &QShortcut::activated, this, close);
    connect(editor, &QLineEdit::editingFinished, this, [editor, close] {
        if (!editor->hasFocus() && editor->isVisible() && !QApplication::activeModalWidget())
            close();
    });
}

QStringList frmMain::EnabledJobUrls(const QList<int>& rows) const
{
    QStringList urls;
    for (const int row : rows) {
        if (Jobs.HasSlot(row) && Jobs.Slot(row).enabled)
            urls << Jobs.Slot(row).url;
    }
    return urls;
}

void frmMain::TellJobsDisabled(const QList<int>& rows, const QStringList& enabledBefore)
{
    const QSet<QString> wasEnabled(enabledBefore.cbegin(), enabledBefore.cend());
    for (const int row : rows) {
        if (Jobs.HasSlot(row) && !Jobs.Slot(row).enabled && wasEnabled.contains(Jobs.Slot(row).url))
            health->JobNoLongerVisited(Jobs.Slot(row).url);
    }
}
