#include "app/frmMain.h"
#include "editor/ImportDialog.h"
#include "jobs/JobFile.h"
#include "platform/MessageBox.h"
#include "desktop/JobHealthMonitor.h"
#include "support/Fakes.h"
#include "support/LoopbackHttpServer.h"
#include "support/QtPrint.h"
#include "support/TempHome.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDialogButtonBox>
#include <QMimeData>
#include <QPointer>
#include <QCheckBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyle>
#include <QTest>

#include "support/JobFixtures.h"
#include "support/TestContext.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <ostream>

namespace {

// What the properties panel shows.
struct Panel {
    bool enabled;
    bool checked;
    QString value1;
    QString value2;
    QString readout;
    friend bool operator==(const Panel&, const Panel&) = default;
    friend void PrintTo(const Panel& p, std::ostream* os)
    {
        *os << (p.enabled ? "enabled" : "disabled") << ", " << (p.checked ? "checked" : "unchecked") << ", \""
            << p.value1.toStdString() << "\" - \"" << p.value2.toStdString() << "\", \"" << p.readout.toStdString() << '"';
    }
};

const Panel kEmptyPanel{false, false, "", "", ""};

const QList<Job> kABC = {MakeJob("http://a.example/", true, 5, 10, 45), MakeJob("http://b.example/", false, 1, 2, 1),
                         MakeJob("http://c.example/", true, -3, 3, -3)};

// The options window of a started program over a temporary program folder. Its
// message boxes are collected in `messages`.
class EditorWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        previousSink = platform::SetMessageSink([this](const QString& text) { messages << text; });
        previousQuestions = platform::SetQuestionSink([this](const QString& text) {
            questions << text;
            return answer;
        });
    }
    void TearDown() override
    {
        form.reset();
        platform::SetMessageSink(previousSink);
        platform::SetQuestionSink(previousQuestions);
    }

    // Writes the jobs (with their countdowns) as the job file, when there are
    // any, runs the start-up and shows the window.
    void Start(const QList<Job>& jobs = {})
    {
        if (!jobs.isEmpty()) {
            ASSERT_EQ(SaveJobs(home.JobFile(), TableOf(jobs), true), std::nullopt);
        }
        StartWithFile();
    }

    void StartWithFile()
    {
        AppContext context = TestContext(home.ProgramPath(), clock, random);
        form = std::make_unique<frmMain>(context);
        ASSERT_TRUE(form->Form_Load());
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    }

    template <typename Widget>
    Widget* Find(const char* name) const
    {
        auto* widget = form->findChild<Widget*>(QLatin1String(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    QListWidget* List() const { return Find<QListWidget>("List1"); }
    QLineEdit* Box(const char* name) const { return Find<QLineEdit>(name); }

    QStringList Rows() const
    {
        QStringList rows;
        for (int i = 0; i < List()->count(); ++i)
            rows << List()->item(i)->text();
        return rows;
    }
    int SelectedRow() const
    {
        const QList<QListWidgetItem*> selected = List()->selectedItems();
        EXPECT_LE(selected.size(), 1);
        const int row = selected.isEmpty() ? -1 : List()->row(selected.front());
        EXPECT_EQ(row, List()->currentRow());
        return row;
    }
    QList<int> SelectedRows() const
    {
        QList<int> rows;
        for (const QModelIndex& index : List()->selectionModel()->selectedRows())
            rows << index.row();
        std::sort(rows.begin(), rows.end());
        return rows;
    }
    Panel ShownPanel() const
    {
        return {Find<QGroupBox>("Frame2")->isEnabled(), Find<QCheckBox>("Check1")->isChecked(), Box("Text2_0")->text(),
                Box("Text2_1")->text(), Find<QLabel>("Label4")->text()};
    }

    void Click(const char* button) const { QTest::mouseClick(Find<QPushButton>(button), Qt::LeftButton); }
    void ClickRow(int row) const
    {
        QTest::mouseClick(List()->viewport(), Qt::LeftButton, {}, List()->visualItemRect(List()->item(row)).center());
    }
    // Through the window, as the window system delivers it, so that it opens a context menu.
    void RightClickRow(int row) const
    {
        const QRect rect = row < List()->count() ? List()->visualItemRect(List()->item(row)) : QRect(10, 10, 1, 1);
        QTest::mouseClick(form->windowHandle(), Qt::RightButton, {}, List()->viewport()->mapTo(form.get(), rect.center()));
    }
    void Type(const char* box, const QString& text) const
    {
        Box(box)->clear();
        QTest::keyClicks(Box(box), text);
    }
    void AddJobNamed(const QString& url) const
    {
        Type("txtUrl", url);
        Click("cmdAdd");
    }

    QByteArray JobFile() const { return home.ReadFile(home.JobFile()); }

    TempHome home;
    FixedClock clock;
    ScriptedRandom random{{0.5f}};
    std::unique_ptr<frmMain> form;
    QStringList messages;
    platform::MessageSink previousSink;
    QStringList questions;
    bool answer = false; // to every question
    platform::QuestionSink previousQuestions;

    // The import dialog, once it shows.
    ImportDialog* WaitForImport() const
    {
        ImportDialog* dialog = nullptr;
        const bool shown = QTest::qWaitFor([&] {
            dialog = form->findChild<ImportDialog*>("ImportDialog");
            return dialog && dialog->isVisible();
        });
        EXPECT_TRUE(shown) << "no import dialog";
        return shown ? dialog : nullptr;
    }
    // The rows of one of the import dialog's groups.
    static QStringList GroupRows(ImportDialog* dialog, const char* group)
    {
        QStringList rows;
        const auto* list = dialog->findChild<QListWidget*>(group);
        for (int i = 0; list && i < list->count(); ++i)
            rows << list->item(i)->text();
        return rows;
    }
    // Ends the dialog with OK or Cancel, and waits until it is gone.
    static void Close(ImportDialog* dialog, QDialogButtonBox::StandardButton button)
    {
        QPointer<ImportDialog> alive(dialog);
        dialog->findChild<QDialogButtonBox*>("ImportButtons")->button(button)->click();
        EXPECT_TRUE(QTest::qWaitFor([&] { return alive.isNull(); })) << "the dialog stayed";
    }
};

// ---- Layout ----

// At the font that the layout was drawn for, every control sits at its place.
TEST_F(EditorWindow, ControlsSitWhereTheLayoutPutsThem)
{
    const QFont desktopFont = QApplication::font();
    QFont layoutFont(QStringLiteral("DejaVu Sans"));
    layoutFont.setPixelSize(11);
    QApplication::setFont(layoutFont);
    Start();
    QApplication::setFont(desktopFont);
    const struct {
        const char* name;
        const char* inside; // nullptr: the client area
        QRect geometry;
        QString caption;
    } controls[] = {
        {"Frame1", nullptr, {8, 0, 465, 297}, "Job List"},
        {"Label6", "Frame1", {8, 16, 41, 17}, "Fil&ter:"},
        {"txtFilter", "Frame1", {48, 16, 161, 19}, ""},
        {"chkFailing", "Frame1", {216, 16, 105, 17}, "Failin&g only"},
        {"lblCount", "Frame1", {328, 16, 129, 17}, "0 jobs"},
        {"List1", "Frame1", {8, 40, 449, 84}, ""},
        {"Label5", "Frame1", {8, 144, 49, 17}, "&URL:"},
        {"txtUrl", "Frame1", {40, 144, 297, 19}, ""},
        {"cmdAdd", "Frame1", {344, 144, 49, 25}, "&Add"},
        {"cmdDelete", "Frame1", {400, 144, 57, 25}, "&Delete"},
        {"Frame2", "Frame1", {8, 176, 449, 113}, "Job Properties"},
        {"Check1", "Frame2", {8, 24, 89, 17}, "&Enabled"},
        {"Label1", "Frame2", {8, 48, 49, 17}, "&Interval:"},
        {"Text2_0", "Frame2", {64, 48, 49, 19}, ""},
        {"Label2", "Frame2", {120, 48, 17, 17}, "-"},
        {"Text2_1", "Frame2", {136, 48, 49, 19}, ""},
        {"Label3", "Frame2", {8, 80, 121, 17}, "Time until next visit:"},
        {"Label4", "Frame2", {128, 80, 137, 17}, ""},
        {"cmdSave", "Frame2", {280, 16, 161, 89}, "&Save Changes"},
        {"Picture1", nullptr, {8, 304, 473, 65}, ""},
    };
    const QWidget* client = form->centralWidget();
    EXPECT_EQ(client->size(), QSize(489, 377));
    EXPECT_EQ(client->minimumSize(), client->maximumSize());
    for (const auto& c : controls) {
        SCOPED_TRACE(c.name);
        const QWidget* widget = Find<QWidget>(c.name);
        ASSERT_NE(widget, nullptr);
        EXPECT_EQ(widget->parentWidget(), c.inside ? Find<QWidget>(c.inside) : client);
        EXPECT_EQ(widget->geometry(), c.geometry);
        // Every frame shows whole: each control lies inside the client area.
        const QRect inClient(widget->mapTo(client, QPoint(0, 0)), widget->size());
        EXPECT_TRUE(client->rect().contains(inClient));
        QString caption;
        if (auto* box = qobject_cast<const QGroupBox*>(widget))
            caption = box->title();
        else if (auto* button = qobject_cast<const QAbstractButton*>(widget))
            caption = button->text();
        else if (auto* label = qobject_cast<const QLabel*>(widget))
            caption = label->text();
        else if (auto* edit = qobject_cast<const QLineEdit*>(widget))
            caption = edit->text();
        EXPECT_EQ(caption, c.caption);
    }
    EXPECT_EQ(form->windowTitle(), "Tolvar - Vavi");
    const Qt::WindowFlags flags = form->windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_EQ(form->minimumSize(), form->maximumSize());
    EXPECT_FALSE(Find<QCheckBox>("Check1")->isChecked());
    EXPECT_EQ(ShownPanel(), kEmptyPanel);
}

// A row that counts how often its text is read: measuring or drawing a row reads it.
class CountingRow final : public QListWidgetItem {
public:
    CountingRow(const QString& text, int& reads)
        : QListWidgetItem(text)
        , reads(reads)
    {
    }
    QVariant data(int role) const override
    {
        if (role == Qt::DisplayRole)
            ++reads;
        return QListWidgetItem::data(role);
    }

private:
    int& reads;
};

// Counts the paint events of a widget.
class PaintCount final : public QObject {
public:
    explicit PaintCount(QWidget* widget) { widget->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++count;
        return false;
    }
    int count = 0;
};

// A visit marks its row, changes its tooltip (and may change its icon): with the
// window shown, that must not measure every row again, or a tick of thousands of
// jobs takes minutes. The list still scrolls to the end of its longest URL.
TEST_F(EditorWindow, ChangingARowsDataMeasuresNoOtherRow)
{
    Start();
    constexpr int kRows = 2000;
    int reads = 0;
    QListWidget* list = List();
    for (int row = 0; row < kRows; ++row)
        list->addItem(new CountingRow("http://a.example/" + QString::number(row), reads));
    list->addItem(new CountingRow("http://a.example/" + QString(200, 'x'), reads));
    EXPECT_TRUE(QTest::qWaitFor([&] { return list->horizontalScrollBar()->maximum() > 0; }));
    PaintCount paints(list->viewport());

    QPixmap icon(16, 16);
    icon.fill(Qt::red);
    const struct {
        int role;
        QVariant value;
    } changes[] = {{Qt::UserRole + 1, true}, {Qt::ToolTipRole, "visited"}, {Qt::DecorationRole, QIcon(icon)}};
    for (const auto& change : changes) {
        SCOPED_TRACE(change.role);
        reads = 0;
        list->item(kRows / 2)->setData(change.role, change.value);
        const int paintsBefore = paints.count;
        list->item(3)->setData(change.role, change.value); // a row in sight
        // The row in sight is drawn again; by then a layout of every row would have run.
        ASSERT_TRUE(QTest::qWaitFor([&] { return paints.count > paintsBefore; }));
        QCoreApplication::processEvents();
        EXPECT_LT(reads, 50);
    }
}

// In the desktop's font, and in a font half as large again (a 9-point font at
// 144 dots per inch without scaling), nothing is cut: the window grows to fit.
class EditorWindowFont : public EditorWindow, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override
    {
        EditorWindow::SetUp();
        desktopFont = QApplication::font();
        if (GetParam() > 0) {
            QFont font = desktopFont;
            font.setPixelSize(GetParam());
            QApplication::setFont(font);
        }
    }
    void TearDown() override
    {
        EditorWindow::TearDown();
        QApplication::setFont(desktopFont);
    }
    QFont desktopFont;
};

TEST_P(EditorWindowFont, EveryCaptionFitsItsControl)
{
    Start({MakeJob("a", true, -32768, 32767, 0)}); // the widest values and readout
    ASSERT_EQ(Find<QLabel>("Label4")->text(), "<no intervals set>");
    EXPECT_EQ(Find<QLabel>("Label3")->font(), QApplication::font()); // no font of its own
    const QStyle* style = form->style();
    const QRect client = form->centralWidget()->rect();
    for (QWidget* widget : form->centralWidget()->findChildren<QWidget*>()) {
        SCOPED_TRACE(widget->objectName().toStdString());
        const QFontMetrics metrics(widget->font());
        const auto textWidth = [&](const QString& text) { return metrics.size(Qt::TextShowMnemonic, text).width(); };
        EXPECT_TRUE(client.contains(QRect(widget->mapTo(form->centralWidget(), QPoint(0, 0)), widget->size())));
        if (auto* label = qobject_cast<QLabel*>(widget); label && !label->text().isEmpty()) {
            EXPECT_LE(label->sizeHint().width(), label->width()) << label->text().toStdString();
            EXPECT_LE(label->sizeHint().height(), label->height());
        } else if (auto* check = qobject_cast<QCheckBox*>(widget)) {
            EXPECT_LE(check->sizeHint().width(), check->width());
            EXPECT_LE(metrics.height(), check->height());
            EXPECT_LE(style->pixelMetric(QStyle::PM_IndicatorHeight, nullptr, check), check->height());
        } else if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
            EXPECT_LE(textWidth(edit->text()), edit->width() - 4);
            EXPECT_LE(metrics.height(), edit->height());
        } else if (auto* button = qobject_cast<QPushButton*>(widget)) {
            const int margin = style->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button);
            EXPECT_LE(textWidth(button->text()) + 2 * margin, button->width());
            EXPECT_LE(metrics.height() + margin, button->height());
        } else if (auto* box = qobject_cast<QGroupBox*>(widget)) {
            EXPECT_LE(textWidth(box->title()) + 2 * metrics.averageCharWidth(), box->width());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Fonts, EditorWindowFont, ::testing::Values(0, 18),
    [](const ::testing::TestParamInfo<int>& info) {
        return info.param > 0 ? "Pixels" + std::to_string(info.param) : std::string("DesktopFont");
    });

TEST_F(EditorWindow, TabMovesTheFocusInTheWindowsOrder)
{
    Start(kABC);
    QApplication::setActiveWindow(form.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    // The window opens with the focus in the job list, where its menu key and Shift+F10 work.
    ASSERT_TRUE(QApplication::focusWidget());
    EXPECT_EQ(QApplication::focusWidget()->objectName(), "List1");
    List()->setFocus();
    QStringList order{QApplication::focusWidget()->objectName()};
    for (int i = 0; i < 11; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        order << QApplication::focusWidget()->objectName();
    }
    EXPECT_EQ(order, QStringList({"List1", "txtUrl", "cmdAdd", "cmdDelete", "Check1", "Text2_0", "Text2_1", "cmdSave",
                                  "Picture1", "txtFilter", "chkFailing", "List1"}));
}

// ---- The list and the panel ----

TEST_F(EditorWindow, WithoutAJobFileTheListIsEmptyAndThePanelDisabled)
{
    Start();
    EXPECT_EQ(Rows(), QStringList());
    EXPECT_EQ(SelectedRow(), -1);
    EXPECT_EQ(ShownPanel(), kEmptyPanel);

    QTest::mouseClick(List()->viewport(), Qt::LeftButton, {}, {20, 20});
    QTest::keyClick(List(), Qt::Key_Down);
    EXPECT_EQ(ShownPanel(), kEmptyPanel);
}

TEST_F(EditorWindow, StartUpListsTheJobsAndShowsTheFirst)
{
    Start(kABC);
    EXPECT_EQ(Rows(), QStringList({"http://a.example/", "http://b.example/", "http://c.example/"}));
    EXPECT_EQ(SelectedRow(), 0);
    EXPECT_EQ(ShownPanel(), (Panel{true, true, "5", "10", "45 Min"}));
}

TEST_F(EditorWindow, EverySelectionChangeShowsTheSelectedJob)
{
    Start({MakeJob("a", true, 5, 10, 45), MakeJob("b", false, 0, 0, 0), MakeJob("c", true, -3, 3, -3),
           MakeJob("d", false, 1, 1, 1)});
    const Panel shown[] = {{true, true, "5", "10", "45 Min"},
                           {true, false, "0", "0", "<no intervals set>"},
                           {true, true, "-3", "3", "-3 Min"},
                           {true, false, "1", "1", "1 Min"}};

    // The keyboard, down and back up.
    for (const int row : {1, 2, 3}) {
        QTest::keyClick(List(), Qt::Key_Down);
        EXPECT_EQ(SelectedRow(), row);
        EXPECT_EQ(ShownPanel(), shown[row]) << "row " << row;
    }
    QTest::keyClick(List(), Qt::Key_Down); // stays on the last row
    EXPECT_EQ(SelectedRow(), 3);
    for (const int row : {2, 1, 0}) {
        QTest::keyClick(List(), Qt::Key_Up);
        EXPECT_EQ(ShownPanel(), shown[row]) << "row " << row;
    }
    // The mouse.
    for (const int row : {2, 0, 3, 1}) {
        ClickRow(row);
        EXPECT_EQ(SelectedRow(), row);
        EXPECT_EQ(ShownPanel(), shown[row]) << "row " << row;
    }
    // The program.
    List()->setCurrentRow(2);
    EXPECT_EQ(ShownPanel(), shown[2]);
}

TEST_F(EditorWindow, TheSelectionCannotBeCleared)
{
    Start(kABC);
    ClickRow(1);
    QTest::mouseClick(List()->viewport(), Qt::LeftButton, Qt::ControlModifier,
                      List()->visualItemRect(List()->item(1)).center());
    EXPECT_EQ(SelectedRow(), 1);
    QTest::mouseClick(List()->viewport(), Qt::LeftButton, {}, {20, List()->viewport()->height() - 2});
    EXPECT_EQ(SelectedRow(), 1);
    EXPECT_EQ(ShownPanel().value1, "1");
    // Ctrl+arrow moves the focus alone, and Ctrl+Space adds its row.
    QTest::keyClick(List(), Qt::Key_Down, Qt::ControlModifier);
    EXPECT_EQ(SelectedRows(), QList<int>({1}));
    EXPECT_EQ(ShownPanel().value1, "1");
    QTest::keyClick(List(), Qt::Key_Space, Qt::ControlModifier);
    EXPECT_EQ(SelectedRows(), QList<int>({1, 2}));
}

TEST_F(EditorWindow, EditsThatWereNotSavedAreDiscardedOnReselect)
{
    Start(kABC);
    Find<QCheckBox>("Check1")->click();
    Type("Text2_0", "7");
    Type("Text2_1", "99");
    ClickRow(1);
    ClickRow(0);
    EXPECT_EQ(ShownPanel(), (Panel{true, true, "5", "10", "45 Min"}));
    EXPECT_EQ(form->Jobs.Slot(0), kABC[0]);
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(EditorWindow, ARowWithoutASlotShowsAnEmptyPanelAndKeepsTheJobs)
{
    // Two job sections, the first not activated: both rows read into slot 0.
    home.WriteFile(home.JobFile(), "[Options]\r\njobs=3\r\n"
                                   "[Job0]\r\nurl=a\r\nactivated=True\r\nenabled=True\r\nlower=1\r\nupper=2\r\nrandom=2\r\n"
                                   "[Job1]\r\nurl=b\r\nactivated=False\r\nenabled=True\r\nlower=3\r\nupper=4\r\nrandom=4\r\n"
                                   "[Job2]\r\nurl=c\r\nactivated=False\r\n");
    StartWithFile();
    ASSERT_EQ(Rows(), QStringList({"a", "b", "c"}));
    ASSERT_EQ(form->Jobs.Count(), 2);
    // The start-up message names the sections that are no jobs.
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].contains("[Job1] url=b\r\n[Job2] url=c")) << messages[0].toStdString();
    messages.clear();
    const JobTable loaded = form->Jobs;

    ClickRow(2);
    EXPECT_EQ(ShownPanel(), (Panel{true, false, "", "", ""}));
    Type("Text2_0", "1");
    Type("Text2_1", "2");
    Click("cmdSave");
    EXPECT_EQ(form->Jobs, loaded);
    EXPECT_EQ(ShownPanel().readout, "");

    Click("cmdDelete");
    EXPECT_EQ(Rows(), QStringList({"a", "b"}));
    EXPECT_EQ(form->Jobs, loaded);
    EXPECT_EQ(SelectedRow(), 0);
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
}

// ---- Add ----

struct AddCase {
    const char* name;
    QList<Job> before;
    QStringList typed; // one Add for each
    QStringList messages;
    QStringList rows;
    int slotCount;
};

// GoogleTest shows a case by its name, not as the bytes of the struct.
void PrintTo(const AddCase& c, std::ostream* os) { *os << c.name; }

class EditorAdd : public EditorWindow, public ::testing::WithParamInterface<AddCase> {};

TEST_P(EditorAdd, AppendsAJobAndShowsIt)
{
    const AddCase& c = GetParam();
    Start(c.before);
    for (const QString& url : c.typed)
        AddJobNamed(url);

    EXPECT_EQ(messages, c.messages);
    EXPECT_EQ(Rows(), c.rows);
    EXPECT_EQ(form->Jobs.Count(), c.slotCount);
    if (c.rows.isEmpty()) {
        EXPECT_EQ(ShownPanel(), kEmptyPanel);
        EXPECT_EQ(form->Jobs, JobTable());
        return;
    }
    const int last = static_cast<int>(c.rows.size()) - 1;
    EXPECT_EQ(SelectedRow(), last);
    EXPECT_EQ(ShownPanel(), (Panel{true, false, "0", "0", "<no intervals set>"}));
    EXPECT_EQ(form->Jobs.Slot(last), (Job{c.rows.back(), false, 0, 0, 0, true}));
    EXPECT_EQ(Box("txtUrl")->text(), c.messages.isEmpty() ? "" : c.typed.back());
    // Add changes memory only.
    EXPECT_EQ(QFile::exists(home.JobFile()), !c.before.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Cases, EditorAdd,
    ::testing::Values(
        AddCase{"EmptyUrl", {}, {""}, {"Please enter an URL to add first!"}, {}, 1},
        AddCase{"FirstJobUsesSlot0", {}, {"http://a.example/"}, {}, {"http://a.example/"}, 1},
        AddCase{"BlanksOnly", {}, {"   "}, {}, {"   "}, 1},
        AddCase{"SameUrlTwice", {}, {"x", "x"}, {}, {"x", "x"}, 2},
        AddCase{"AfterLoadedJobs", {MakeJob("a", true, 1, 2, 2)}, {"b"}, {}, {"a", "b"}, 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EditorWindow, AnAddedJobReachesTheFileWithTheNextSaveOrDelete)
{
    Start(kABC);
    AddJobNamed("d");
    EXPECT_EQ(JobFile(), JobFileText(TableOf(kABC), true));

    Type("Text2_0", "1");
    Type("Text2_1", "3");
    Click("cmdSave");
    QList<Job> expected = kABC;
    expected << MakeJob("d", false, 1, 3, 2);
    EXPECT_EQ(JobFile(), JobFileText(TableOf(expected), false));

    AddJobNamed("e");
    ClickRow(0);
    Click("cmdDelete");
    expected.removeFirst();
    expected << MakeJob("e");
    EXPECT_EQ(Rows(), QStringList({"http://b.example/", "http://c.example/", "d", "e"}));
    EXPECT_EQ(form->Jobs, TableOf(expected));
    EXPECT_EQ(JobFile(), JobFileText(TableOf(expected), false));
    EXPECT_TRUE(messages.isEmpty());
}

// ---- Delete ----

struct DeleteCase {
    const char* name;
    int row;
    QStringList rows;
};

// GoogleTest shows a case by its name, not as the bytes of the struct.
void PrintTo(const DeleteCase& c, std::ostream* os) { *os << c.name; }

class EditorDelete : public EditorWindow, public ::testing::WithParamInterface<DeleteCase> {};

TEST_P(EditorDelete, RemovesTheJobSelectsTheTopRowAndWritesTheFile)
{
    const DeleteCase& c = GetParam();
    Start(kABC);
    ClickRow(c.row);
    Click("cmdDelete");

    EXPECT_TRUE(messages.isEmpty());
    EXPECT_EQ(Rows(), c.rows);
    QList<Job> remaining = kABC;
    remaining.removeAt(c.row);
    EXPECT_EQ(form->Jobs, TableOf(remaining));
    EXPECT_EQ(SelectedRow(), 0);
    EXPECT_EQ(ShownPanel(), (Panel{true, remaining[0].enabled, QString::number(remaining[0].lower),
                                   QString::number(remaining[0].upper), QString::number(remaining[0].random) + " Min"}));
    EXPECT_EQ(JobFile(), JobFileText(TableOf(remaining), false));
}

INSTANTIATE_TEST_SUITE_P(Cases, EditorDelete,
    ::testing::Values(DeleteCase{"First", 0, {"http://b.example/", "http://c.example/"}},
                      DeleteCase{"Middle", 1, {"http://a.example/", "http://c.example/"}},
                      DeleteCase{"Last", 2, {"http://a.example/", "http://b.example/"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EditorWindow, DeletingTheOnlyJobClearsThePanelAndRemovesTheFile)
{
    Start({MakeJob("only", true, 2, 4, 3)});
    Click("cmdDelete");

    EXPECT_TRUE(messages.isEmpty());
    EXPECT_EQ(Rows(), QStringList());
    EXPECT_EQ(ShownPanel(), kEmptyPanel);
    EXPECT_EQ(form->Jobs, JobTable());
    EXPECT_FALSE(QFile::exists(home.JobFile()));

    Click("cmdDelete");
    EXPECT_EQ(messages, QStringList({"Please select a job to delete!"}));

    AddJobNamed("again");
    EXPECT_EQ(form->Jobs.Count(), 1);
    EXPECT_EQ(form->Jobs.Slot(0).url, "again");
    EXPECT_EQ(ShownPanel(), (Panel{true, false, "0", "0", "<no intervals set>"}));
}

TEST_F(EditorWindow, AJobFileThatCannotBeWrittenIsReportedAndTheDeleteStands)
{
    Start(kABC);
    QFile::remove(home.JobFile());
    home.WriteFile(home.JobFile() + "/keep", "x"); // a folder where the file belongs

    ClickRow(1);
    Click("cmdDelete");

    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].contains("could not be written")) << messages[0].toStdString();
    EXPECT_EQ(Rows(), QStringList({"http://a.example/", "http://c.example/"}));
    EXPECT_EQ(SelectedRow(), 0);
}

// ---- Save Changes ----

struct SaveCase {
    const char* name;
    bool check;
    QString value1;
    QString value2;
    QString message; // empty: saved
    qint16 lower = 0;
    qint16 upper = 0;
    qint16 random = 0;
};

// GoogleTest shows a case by its name, not as the bytes of the struct.
void PrintTo(const SaveCase& c, std::ostream* os) { *os << c.name; }

class EditorSave : public EditorWindow, public ::testing::WithParamInterface<SaveCase> {};

TEST_P(EditorSave, StoresThePanelInTheSelectedJob)
{
    const SaveCase& c = GetParam();
    Start(kABC);
    ClickRow(1);
    if (Find<QCheckBox>("Check1")->isChecked() != c.check)
        Find<QCheckBox>("Check1")->click();
    Type("Text2_0", c.value1);
    Type("Text2_1", c.value2);
    Click("cmdSave");

    // The boxes keep what was typed either way.
    const Panel typed{true, c.check, c.value1, c.value2, ""};
    if (!c.message.isEmpty()) {
        EXPECT_EQ(messages, QStringList({c.message}));
        EXPECT_EQ(ShownPanel(), (Panel{typed.enabled, typed.checked, typed.value1, typed.value2, "1 Min"}));
        EXPECT_EQ(form->Jobs, TableOf(kABC));
        EXPECT_EQ(JobFile(), JobFileText(TableOf(kABC), true));
        return;
    }
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
    EXPECT_EQ(ShownPanel(), (Panel{typed.enabled, typed.checked, typed.value1, typed.value2,
                                   QString::number(c.random) + " Min"}));
    QList<Job> saved = kABC;
    saved[1] = Job{saved[1].url, c.check, c.lower, c.upper, c.random, true};
    EXPECT_EQ(form->Jobs, TableOf(saved));
    EXPECT_EQ(JobFile(), JobFileText(TableOf(saved), false));

    // Shown again, the job reads as stored.
    ClickRow(0);
    ClickRow(1);
    EXPECT_EQ(ShownPanel(), (Panel{true, c.check, QString::number(c.lower), QString::number(c.upper),
                                   c.random == 0 ? "<no intervals set>" : QString::number(c.random) + " Min"}));
}

// The random source gives 0.5: the draw is the middle of the range, rounded down.
INSTANTIATE_TEST_SUITE_P(Cases, EditorSave,
    ::testing::Values(
        SaveCase{"TenThenFive", true, "10", "5", "Value1 must be smaller or equal to Value2!"},
        SaveCase{"FiveAndFive", true, "5", "5", "", 5, 5, 5},
        SaveCase{"BothEmpty", true, "", "", "", 0, 0, 0},
        SaveCase{"HalvesRoundToEven", true, "2.5", "3.5", "", 2, 4, 3},
        SaveCase{"TwoPointSixThenTwoPointFive", true, "2.6", "2.5", "Value1 must be smaller or equal to Value2!"},
        SaveCase{"TwoPointFiveTwice", true, "2.5", "2.5", "", 2, 2, 2},
        SaveCase{"NumberThenWord", true, "10 min", "20 min", "", 10, 20, 15},
        SaveCase{"LettersOnly", true, "abc", "def", "", 0, 0, 0},
        SaveCase{"EnabledUnchecked", false, "4", "6", "", 4, 6, 5},
        SaveCase{"NegativeToPositive", true, "-5", "5", "", -5, 5, 0},
        SaveCase{"OutOfRange", true, "1", "40000", "Value1 and Value2 must lie between -32768 and 32767!"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Keys, the context menu, the focus frame and the tooltips ----

TEST_F(EditorWindow, EnterInTheUrlBoxAdds)
{
    Start(kABC);
    Type("txtUrl", "d");
    QTest::keyClick(Box("txtUrl"), Qt::Key_Return);
    Type("txtUrl", "");
    QTest::keyClick(Box("txtUrl"), Qt::Key_Enter);
    EXPECT_EQ(Rows(), QStringList({"http://a.example/", "http://b.example/", "http://c.example/", "d"}));
    EXPECT_EQ(SelectedRow(), 3);
    EXPECT_EQ(messages, QStringList({"Please enter an URL to add first!"}));
}

TEST_F(EditorWindow, EnterInEitherIntervalBoxSaves)
{
    Start(kABC);
    for (const char* box : {"Text2_0", "Text2_1"}) {
        SCOPED_TRACE(box);
        messages.clear();
        ClickRow(1);
        Type("Text2_0", "10");
        Type("Text2_1", "5");
        QTest::keyClick(Box(box), Qt::Key_Return);
        EXPECT_EQ(messages, QStringList({"Value1 must be smaller or equal to Value2!"}));
        EXPECT_EQ(form->Jobs.Slot(1), kABC[1]);

        Type("Text2_0", "4");
        Type("Text2_1", "6");
        QTest::keyClick(Box(box), Qt::Key_Enter);
        QList<Job> saved = kABC;
        saved[1] = Job{saved[1].url, false, 4, 6, 5, true};
        EXPECT_EQ(form->Jobs, TableOf(saved));
        EXPECT_EQ(ShownPanel().readout, "5 Min");
        EXPECT_EQ(JobFile(), JobFileText(TableOf(saved), false));
        EXPECT_EQ(messages.size(), 1);
        Start(kABC);
    }
}

enum class DeleteWay { Button, DeleteKey, MenuByMouse, MenuByMenuKey, MenuByShiftF10 };

class EditorDeleteWay : public EditorWindow, public ::testing::WithParamInterface<DeleteWay> {
protected:
    // The job list's context menu, opened on `row` or, from the keyboard, on the selected row.
    QMenu* OpenJobMenu(int row) const
    {
        if (GetParam() == DeleteWay::MenuByShiftF10) {
            QTest::keyClick(List(), Qt::Key_F10, Qt::ShiftModifier);
        } else if (row < 0) {
            // What the window system sends for the menu key: a request from the keyboard.
            const QPoint pos = List()->visualItemRect(List()->currentItem()).center();
            QContextMenuEvent request(QContextMenuEvent::Keyboard, pos, List()->mapToGlobal(pos));
            QApplication::sendEvent(List(), &request);
        } else {
            RightClickRow(row);
        }
        auto* menu = form->findChild<QMenu*>("JobMenu");
        EXPECT_TRUE(menu && QTest::qWaitFor([&] { return menu->isVisible(); }, 1000));
        return menu;
    }

    void DeleteRow(int row) const
    {
        switch (GetParam()) {
        case DeleteWay::Button:
            if (List()->count() > 0)
                ClickRow(row);
            Click("cmdDelete");
            break;
        case DeleteWay::DeleteKey:
            if (List()->count() > 0)
                ClickRow(row);
            QTest::keyClick(List(), Qt::Key_Delete);
            break;
        case DeleteWay::MenuByMouse:
        case DeleteWay::MenuByMenuKey:
        case DeleteWay::MenuByShiftF10: {
            if (GetParam() != DeleteWay::MenuByMouse && List()->count() > 0)
                ClickRow(row);
            QMenu* menu = OpenJobMenu(GetParam() == DeleteWay::MenuByMouse ? row : -1);
            ASSERT_TRUE(menu);
            auto* item = menu->findChild<QAction*>("mnuDelete");
            ASSERT_TRUE(item);
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
            EXPECT_FALSE(menu->isVisible());
            break;
        }
        }
    }
};

TEST_P(EditorDeleteWay, DoesWhatTheDeleteButtonDoes)
{
    Start(kABC);
    DeleteRow(1);
    EXPECT_EQ(Rows(), QStringList({"http://a.example/", "http://c.example/"}));
    EXPECT_EQ(SelectedRow(), 0);
    QList<Job> remaining = kABC;
    remaining.removeAt(1);
    EXPECT_EQ(JobFile(), JobFileText(TableOf(remaining), false));
    EXPECT_TRUE(messages.isEmpty());

    DeleteRow(1);
    DeleteRow(0);
    EXPECT_EQ(Rows(), QStringList());
    EXPECT_EQ(ShownPanel(), kEmptyPanel);
    EXPECT_FALSE(QFile::exists(home.JobFile()));
    DeleteRow(0);
    EXPECT_EQ(messages, QStringList({"Please select a job to delete!"}));
}

const char* NameOf(DeleteWay way)
{
    const char* const names[] = {"Button", "DeleteKey", "MenuByMouse", "MenuByMenuKey", "MenuByShiftF10"};
    return names[static_cast<int>(way)];
}

void PrintTo(DeleteWay way, std::ostream* os) { *os << NameOf(way); }

std::string DeleteWayName(const ::testing::TestParamInfo<DeleteWay>& info) { return NameOf(info.param); }

INSTANTIATE_TEST_SUITE_P(Ways, EditorDeleteWay,
    ::testing::Values(DeleteWay::Button, DeleteWay::DeleteKey, DeleteWay::MenuByMouse, DeleteWay::MenuByMenuKey,
                      DeleteWay::MenuByShiftF10),
    DeleteWayName);

TEST_F(EditorWindow, JobMenuHoldsVisitNowStatisticsAndDelete)
{
    Start(kABC);
    auto* menu = form->findChild<QMenu*>("JobMenu");
    ASSERT_TRUE(menu);
    QStringList items;
    for (const QAction* action : menu->actions())
        items << action->text();
    EXPECT_EQ(items, QStringList({"&Visit Now", "&Statistics...", "&Delete", "Edit Add&ress", "&Enable", "Disa&ble"}));

    // A right-button press selects the row it falls on before the menu opens.
    RightClickRow(2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return menu->isVisible(); }, 1000));
    EXPECT_EQ(SelectedRow(), 2);
    EXPECT_TRUE(menu->findChild<QAction*>("mnuVisitNow")->isEnabled());
    menu->close();
}

TEST_F(EditorWindow, ListFrameShowsTheKeyboardFocus)
{
    Start(kABC);
    QApplication::setActiveWindow(form.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    // The colour of the middle of the list's left edge.
    const auto frameColour = [&] {
        const QImage image = List()->grab().toImage();
        return image.pixel(0, image.height() / 2);
    };
    List()->setFocus();
    ASSERT_TRUE(List()->hasFocus());
    // The desktop's highlight: the selected rows may take a darker one, for their text.
    EXPECT_EQ(frameColour(), QApplication::palette().color(QPalette::Highlight).rgb());
    Box("txtUrl")->setFocus();
    EXPECT_EQ(frameColour(), List()->palette().color(QPalette::Mid).rgb());
}

TEST_F(EditorWindow, EveryRowSaysItsJobWasNotVisitedBeforeAnyVisit)
{
    Start(kABC);
    AddJobNamed("d");
    for (int row = 0; row < List()->count(); ++row)
        EXPECT_EQ(List()->item(row)->toolTip(), "Not visited since start-up") << row;
}

// ---- Several jobs at once ----

// A: on, 5-10, 45 Min; B: off, 1-2, 1 Min; C: on, -3-3, -3 Min; D: on, 5-20, 45 Min.
const QList<Job> kABCD = kABC + QList<Job>{MakeJob("http://d.example/", true, 5, 20, 45)};

// Shift and Ctrl select by mouse and by keyboard; the panel shows what the
// selected jobs share.
TEST_F(EditorWindow, ThePanelShowsWhatTheSelectedJobsShare)
{
    Start(kABCD);
    const auto ctrlClick = [&](int row) {
        QTest::mouseClick(List()->viewport(), Qt::LeftButton, Qt::ControlModifier,
                          List()->visualItemRect(List()->item(row)).center());
    };
    const auto shiftClick = [&](int row) {
        QTest::mouseClick(List()->viewport(), Qt::LeftButton, Qt::ShiftModifier,
                          List()->visualItemRect(List()->item(row)).center());
    };
    const struct {
        const char* name;
        std::function<void()> select;
        QList<int> rows;
        Qt::CheckState check;
        QString value1, value2, readout;
    } cases[] = {
        {"A and D by Ctrl+click", [&] { ClickRow(0); ctrlClick(3); }, {0, 3}, Qt::Checked, "5", "", "45 Min"},
        {"A to C by Shift+click", [&] { ClickRow(0); shiftClick(2); }, {0, 1, 2}, Qt::PartiallyChecked, "", "", ""},
        {"C and D by Shift+Down", [&] { ClickRow(2); QTest::keyClick(List(), Qt::Key_Down, Qt::ShiftModifier); },
         {2, 3}, Qt::Checked, "", "", ""},
        {"all by Ctrl+A", [&] { ClickRow(1); QTest::keyClick(List(), Qt::Key_A, Qt::ControlModifier); }, {0, 1, 2, 3},
         Qt::PartiallyChecked, "", "", ""},
        {"back to one", [&] { ClickRow(1); }, {1}, Qt::Unchecked, "1", "2", "1 Min"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.select();
        EXPECT_EQ(SelectedRows(), c.rows);
        EXPECT_EQ(Find<QCheckBox>("Check1")->checkState(), c.check);
        EXPECT_EQ(Box("Text2_0")->text(), c.value1);
        EXPECT_EQ(Box("Text2_1")->text(), c.value2);
        EXPECT_EQ(Find<QLabel>("Label4")->text(), c.readout);
    }
}

// Save Changes over a selection applies what the user changed to every
// selected job, and leaves alone what the user did not touch.
TEST_F(EditorWindow, SaveChangesOverASelectionAppliesOnlyWhatChanged)
{
    Start(kABCD);
    ClickRow(0);
    QTest::keyClick(List(), Qt::Key_Down, Qt::ShiftModifier);
    QTest::keyClick(List(), Qt::Key_Down, Qt::ShiftModifier); // A, B, C: enabled differs, both bounds differ
    Type("Text2_1", "30");
    Click("cmdSave");
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
    EXPECT_EQ(SelectedRows(), QList<int>({0, 1, 2}));
    QList<Job> saved = kABCD;
    for (int row : {0, 1, 2}) {
        saved[row].upper = 30;
        saved[row].random = form->Jobs.Slot(row).random; // a new draw
        EXPECT_TRUE(saved[row].random >= saved[row].lower && saved[row].random <= 30) << row;
    }
    EXPECT_EQ(form->Jobs, TableOf(saved));
    EXPECT_EQ(JobFile(), JobFileText(TableOf(saved), false));
    EXPECT_EQ(Find<QCheckBox>("Check1")->checkState(), Qt::PartiallyChecked);
    EXPECT_EQ(Box("Text2_1")->text(), "30");

    // The check box turned on, for all of them, and a lower bound above one job's upper is refused.
    Find<QCheckBox>("Check1")->setCheckState(Qt::Checked);
    Type("Text2_0", "31");
    Click("cmdSave");
    EXPECT_EQ(messages, QStringList({"Value1 must be smaller or equal to Value2!"}));
    EXPECT_EQ(form->Jobs, TableOf(saved));
    messages.clear();
    Type("Text2_0", "");
    Click("cmdSave"); // the box is empty again, as it showed: each job keeps its lower bound
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
    for (int row : {0, 1, 2}) {
        EXPECT_TRUE(form->Jobs.Slot(row).enabled) << row;
        EXPECT_EQ(form->Jobs.Slot(row).lower, kABCD[row].lower) << row;
        EXPECT_EQ(form->Jobs.Slot(row).upper, 30) << row;
    }
    EXPECT_EQ(form->Jobs.Slot(3), kABCD[3]);
}

// Delete of a selection asks once, naming how many; Enable and Disable act on
// the whole selection in one step, by their keys.
TEST_F(EditorWindow, DeleteEnableAndDisableActOnTheWholeSelection)
{
    Start(kABCD);
    ClickRow(1);
    QTest::keyClick(List(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(List(), Qt::Key_E, Qt::ControlModifier | Qt::ShiftModifier);
    for (int row = 0; row < 4; ++row)
        EXPECT_FALSE(form->Jobs.Slot(row).enabled) << row;
    EXPECT_EQ(Find<QCheckBox>("Check1")->checkState(), Qt::Unchecked);
    QTest::keyClick(List(), Qt::Key_E, Qt::ControlModifier);
    for (int row = 0; row < 4; ++row)
        EXPECT_TRUE(form->Jobs.Slot(row).enabled) << row;
    EXPECT_EQ(JobFile(), JobFileText(form->Jobs, false));

    ClickRow(1);
    QTest::mouseClick(List()->viewport(), Qt::LeftButton, Qt::ControlModifier,
                      List()->visualItemRect(List()->item(3)).center());
    answer = false;
    QTest::keyClick(List(), Qt::Key_Delete);
    EXPECT_EQ(questions, QStringList({"Delete the 2 selected jobs?"}));
    EXPECT_EQ(List()->count(), 4);
    answer = true;
    QTest::keyClick(List(), Qt::Key_Delete);
    EXPECT_EQ(Rows(), QStringList({"http://a.example/", "http://c.example/"}));
    EXPECT_EQ(SelectedRow(), 0);
    EXPECT_EQ(JobFile(), JobFileText(form->Jobs, false));
    EXPECT_EQ(form->Jobs.Count(), 2);

    // One job goes without a question, as before.
    questions.clear();
    QTest::keyClick(List(), Qt::Key_Delete);
    EXPECT_TRUE(questions.isEmpty());
    EXPECT_EQ(Rows(), QStringList({"http://c.example/"}));
}

// ---- Find a job, and change its address ----

QList<int> ShownRows(const QListWidget* list)
{
    QList<int> rows;
    for (int row = 0; row < list->count(); ++row) {
        if (!list->isRowHidden(row))
            rows << row;
    }
    return rows;
}

// The filter shows the rows whose address holds its text, counts them, and the
// commands act on the selected rows that it shows.
TEST_F(EditorWindow, TheFilterShowsMatchingRowsAndCommandsActOnThem)
{
    Start(kABCD);
    QApplication::setActiveWindow(form.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    auto* count = Find<QLabel>("lblCount");
    EXPECT_EQ(count->text(), "4 jobs");
    List()->setFocus();
    QTest::keyClick(List(), Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(Box("txtFilter")->hasFocus());
    const struct {
        const char* typed;
        QList<int> shown;
        const char* count;
    } cases[] = {
        {"B.EX", {1}, "1 of 4 jobs"}, {"example", {0, 1, 2, 3}, "4 jobs"}, {"nothing", {}, "0 of 4 jobs"}, {"", {0, 1, 2, 3}, "4 jobs"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        Box("txtFilter")->clear();
        QTest::keyClicks(Box("txtFilter"), c.typed);
        EXPECT_EQ(ShownRows(List()), c.shown);
        EXPECT_EQ(count->text(), c.count);
    }

    // All selected, then a filter: Disable changes the shown job alone.
    ClickRow(0);
    QTest::keyClick(List(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(Box("txtFilter"), "d.ex");
    QTest::keyClick(List(), Qt::Key_E, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_FALSE(form->Jobs.Slot(3).enabled);
    EXPECT_TRUE(form->Jobs.Slot(0).enabled);
    EXPECT_TRUE(form->Jobs.Slot(2).enabled);

    // Add shows every row again, the new one with them.
    AddJobNamed("http://e.example/");
    EXPECT_EQ(Box("txtFilter")->text(), "");
    EXPECT_EQ(ShownRows(List()).size(), 5);
    EXPECT_EQ(count->text(), "5 jobs");
}

// With a visit ticking, "Failing only" shows a job once its visit fails, and
// the text filter keeps its rows.
TEST_F(EditorWindow, TheFilterFollowsTheVisits)
{
    LoopbackHttpServer server;
    server.Answer("/ok", 200, "OK");
    server.Answer("/bad", 500, "Internal Server Error");
    Start({MakeJob(server.Url("/ok"), true, 1, 1, 1), MakeJob(server.Url("/bad"), true, 1, 1, 1),
           MakeJob(server.Url("/idle"), false, 1, 1, 1)});
    auto* count = Find<QLabel>("lblCount");
    Find<QCheckBox>("chkFailing")->setChecked(true);
    EXPECT_EQ(ShownRows(List()), QList<int>());
    EXPECT_EQ(count->text(), "0 of 3 jobs");

    clock.Set(clock.Now().addSecs(60));
    form->Timer1_Timer();
    EXPECT_TRUE(QTest::qWaitFor([&] { return ShownRows(List()) == QList<int>({1}); })) << "the failing job did not show";
    EXPECT_EQ(count->text(), "1 of 3 jobs");

    Find<QCheckBox>("chkFailing")->setChecked(false);
    QTest::keyClicks(Box("txtFilter"), "/ok");
    EXPECT_EQ(ShownRows(List()), QList<int>({0}));
    clock.Set(clock.Now().addSecs(60));
    QSignalSpy visited(form->Health(), &JobHealthMonitor::VisitRecorded);
    form->Timer1_Timer();
    EXPECT_TRUE(QTest::qWaitFor([&] { return visited.count() >= 2; }, 10000)) << "the two visits did not end";
    EXPECT_EQ(ShownRows(List()), QList<int>({0}));
    EXPECT_EQ(count->text(), "1 of 3 jobs");
}

// Edit Address (F2) changes a job's address in place: it keeps its row, its
// settings and its countdown; a refused address leaves the box open, Escape
// keeps the old one.
TEST_F(EditorWindow, EditAddressChangesTheAddressInPlace)
{
    const QList<Job> jobs = {kABC[0], MakeJob("http://me:secret@b.example/", false, 1, 2, 7), kABC[2]};
    Start(jobs);
    QApplication::setActiveWindow(form.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    ClickRow(1);
    QTest::keyClick(List(), Qt::Key_F2);
    auto* editor = List()->findChild<QLineEdit*>("AddressEditor");
    ASSERT_TRUE(editor);
    ASSERT_TRUE(QTest::qWaitFor([&] { return editor->hasFocus(); }));
    EXPECT_EQ(editor->text(), "http://me:secret@b.example/");
    EXPECT_TRUE(editor->toolTip().contains("a new address starts new statistics"));

    editor->setText("http://b.example/\nhttp://c.example/");
    QTest::keyClick(editor, Qt::Key_Return);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].startsWith("The URL holds a line break"));
    EXPECT_EQ(form->Jobs.Slot(1), jobs[1]);
    messages.clear();

    editor->setText("http://me:secret@b2.example/");
    QPointer<QLineEdit> alive(editor);
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_TRUE(QTest::qWaitFor([&] { return alive.isNull(); }));
    EXPECT_EQ(Rows(), QStringList({"http://a.example/", "http://me:***@b2.example/", "http://c.example/"}));
    Job changed = jobs[1];
    changed.url = "http://me:secret@b2.example/";
    EXPECT_EQ(form->Jobs.Slot(1), changed);
    EXPECT_EQ(SelectedRow(), 1);
    EXPECT_EQ(JobFile(), JobFileText(form->Jobs, false));

    QTest::keyClick(List(), Qt::Key_F2);
    editor = List()->findChild<QLineEdit*>("AddressEditor");
    ASSERT_TRUE(editor);
    ASSERT_TRUE(QTest::qWaitFor([&] { return editor->hasFocus(); }));
    editor->setText("http://other.example/");
    alive = editor;
    QTest::keyClick(editor, Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return alive.isNull(); }));
    EXPECT_EQ(form->Jobs.Slot(1), changed);
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
}

// ---- Import and export ----

// A paste of several lines into the URL box opens the import with what was
// found; Cancel changes nothing, and no address ever holds a line break.
TEST_F(EditorWindow, APasteOfSeveralLinesGoesToTheImportAndCancelChangesNothing)
{
    Start(kABC);
    const QByteArray fileBefore = JobFile();
    Type("txtUrl", "typed");
    QApplication::clipboard()->setText("http://new.example/\r\nhttp://b.example/\r\nnot an address\r\n\r\nhttp://two.example/\r\n");
    Box("txtUrl")->setCursorPosition(0);
    QTest::keyClick(Box("txtUrl"), Qt::Key_V, Qt::ControlModifier);

    ImportDialog* dialog = WaitForImport();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(Box("txtUrl")->text(), "typed");
    EXPECT_EQ(GroupRows(dialog, "NewJobs"), QStringList({"http://new.example/", "http://two.example/"}));
    EXPECT_EQ(GroupRows(dialog, "KnownJobs"), QStringList({"http://b.example/"}));
    EXPECT_EQ(GroupRows(dialog, "RejectedLines"),
              QStringList({QString::fromUtf8("Line 3: not an address \u2014 not a web address (http or https, with a host)")}));
    Close(dialog, QDialogButtonBox::Cancel);

    EXPECT_EQ(Rows(), QStringList({"http://a.example/", "http://b.example/", "http://c.example/"}));
    EXPECT_EQ(form->Jobs, TableOf(kABC));
    EXPECT_EQ(JobFile(), fileBefore);
    EXPECT_EQ(Box("txtUrl")->text(), "typed");

    // One line with its line break is one address, without it.
    QApplication::clipboard()->setText("http://one.example/\n");
    Box("txtUrl")->clear();
    QTest::keyClick(Box("txtUrl"), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(Box("txtUrl")->text(), "http://one.example/");
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
}

// OK adds the new jobs at the end with the dialog's settings (or the file's),
// in one step, and writes the job file.
TEST_F(EditorWindow, ImportAddsTheNewJobsAtTheEndAndSavesThem)
{
    Start(kABC);
    ClickRow(1); // its bounds, 1 - 2, are the new jobs' defaults
    const QString csv = home.Path() + "/jobs.csv";
    home.WriteFile(csv, "url;enabled;lower;upper\r\nhttp://a.example/;;;\r\nhttp://d.example/;;;\r\nhttp://e.example/;True;7;8\r\n");
    form->ImportJobsFromFile(csv);
    ImportDialog* dialog = WaitForImport();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->findChild<QLineEdit*>("ImportLower")->text(), "1");
    EXPECT_EQ(dialog->findChild<QLineEdit*>("ImportUpper")->text(), "2");
    EXPECT_FALSE(dialog->findChild<QCheckBox*>("ImportEnabled")->isChecked());
    EXPECT_EQ(GroupRows(dialog, "KnownJobs"), QStringList({"http://a.example/"}));

    // Bounds the wrong way round are refused, and the dialog stays.
    dialog->findChild<QLineEdit*>("ImportLower")->setText("9");
    dialog->findChild<QDialogButtonBox*>("ImportButtons")->button(QDialogButtonBox::Ok)->click();
    EXPECT_EQ(messages, QStringList({"Value1 must be smaller or equal to Value2!"}));
    EXPECT_EQ(List()->count(), 3);
    messages.clear();

    dialog->findChild<QLineEdit*>("ImportLower")->setText("3");
    dialog->findChild<QLineEdit*>("ImportUpper")->setText("4");
    dialog->findChild<QCheckBox*>("ImportEnabled")->setChecked(true);
    Close(dialog, QDialogButtonBox::Ok);

    EXPECT_EQ(Rows(), QStringList({"http://a.example/", "http://b.example/", "http://c.example/", "http://d.example/",
                                   "http://e.example/"}));
    EXPECT_EQ(SelectedRow(), 4);
    const JobTable expected = TableOf(kABC + QList<Job>{MakeJob("http://d.example/", true, 3, 4, form->Jobs.Slot(3).random),
                                                        MakeJob("http://e.example/", true, 7, 8, form->Jobs.Slot(4).random)});
    EXPECT_EQ(form->Jobs, expected);
    EXPECT_EQ(JobFile(), JobFileText(expected, false));
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
}

// A file dropped on the list is imported as the menu's would be.
TEST_F(EditorWindow, AFileDroppedOnTheListOpensTheImport)
{
    Start(kABC);
    const QString list = home.Path() + "/list.txt";
    home.WriteFile(list, "http://d.example/\n");
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(list)});
    const QPoint at = List()->viewport()->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(List()->viewport(), &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(List()->viewport(), &drop);
    ImportDialog* dialog = WaitForImport();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(GroupRows(dialog, "NewJobs"), QStringList({"http://d.example/"}));
    Close(dialog, QDialogButtonBox::Ok);
    EXPECT_EQ(Rows().last(), "http://d.example/");
}

// A file that cannot be imported says which and why, and the jobs stay.
TEST_F(EditorWindow, AFileThatCannotBeImportedIsNamedAndChangesNothing)
{
    Start(kABC);
    const QString sheet = home.Path() + "/sheet.csv";
    home.WriteFile(sheet, "name,enabled\r\nx,1\r\n");
    form->ImportJobsFromFile(sheet);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].startsWith("The file " + sheet + " could not be imported: its first line names no url column"));
    EXPECT_EQ(form->findChild<ImportDialog*>(), nullptr);
    EXPECT_EQ(form->Jobs, TableOf(kABC));
}

// A job file changed on disk since the program read it is kept as .bak before
// a save replaces it, and the user may import its jobs.
TEST_F(EditorWindow, AJobFileEditedMeanwhileIsKeptAndItsJobsOffered)
{
    for (const bool importThem : {false, true}) {
        SCOPED_TRACE(importThem ? "import" : "no import");
        Start(kABC);
        const QByteArray edited = JobFile().replace("[Options]\r\njobs=3", "[Options]\r\njobs=4")
                                  + "[Job3]\r\nurl=http://hand.example/\r\n";
        home.WriteFile(home.JobFile(), edited);
        answer = importThem;
        Click("cmdSave");

        ASSERT_EQ(questions.size(), 1);
        EXPECT_TRUE(questions[0].contains("kept as " + home.JobFile() + ".bak")) << questions[0].toStdString();
        EXPECT_EQ(home.ReadFile(home.JobFile() + ".bak"), edited);
        EXPECT_EQ(JobFile(), JobFileText(form->Jobs, false));
        if (importThem) {
            ImportDialog* dialog = WaitForImport();
            ASSERT_TRUE(dialog);
            EXPECT_EQ(GroupRows(dialog, "NewJobs"), QStringList({"http://hand.example/"}));
            Close(dialog, QDialogButtonBox::Ok);
            EXPECT_EQ(Rows().last(), "http://hand.example/");
        }
        // What the program wrote itself is replaced without a question.
        Click("cmdSave");
        EXPECT_EQ(questions.size(), 1);
        questions.clear();
        form.reset();
        QFile::remove(home.JobFile() + ".bak");
    }
}

// The export holds the passwords as typed, in a file that only its user reads.
TEST_F(EditorWindow, ExportWritesTheJobsForTheUserAlone)
{
    Start({MakeJob("http://me:secret@a.example/", true, 5, 10, 45), MakeJob("http://b.example/", false, -1, 2, 0)});
    const QString fresh = home.Path() + "/fresh.csv";
    const QString existing = home.Path() + "/existing.csv";
    home.WriteFile(existing, "old");
    QFile::setPermissions(existing, kReadableByAll);
    for (const QString& path : {fresh, existing}) {
        form->ExportJobs(path);
        EXPECT_EQ(home.ReadFile(path), "url,enabled,lower,upper\r\nhttp://me:secret@a.example/,True,5,10\r\n"
                                       "http://b.example/,False,'-1,2\r\n");
#ifndef Q_OS_WIN
        EXPECT_EQ(FileMode(path), kOwnerOnly) << path.toStdString();
#endif
    }
    EXPECT_TRUE(messages.isEmpty());
}

} // namespace
