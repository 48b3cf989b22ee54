/*
 * Checks that the program's windows can be used with a keyboard and a screen reader. The fixture
 * saves two jobs, starts the main window on them and waits until it is active. The tests then walk
 * Qt's accessibility tree for names, roles and label relations, send keys to follow the focus and
 * open menus, and compare captions for their access keys. The last tests measure the contrast of
 * selected text, first on made-up palettes and then on the real lists.
 */
#include "app/frmMain.h"
#include "desktop/Accessibility.h"
#include "desktop/frmLog.h"
#include "desktop/StatsCommands.h"
#include "desktop/frmStats.h"
#include "jobs/JobFile.h"
#include "platform/MessageBox.h"
#include "platform/TrayHost.h"
#include "support/Fakes.h"
#include "support/JobFixtures.h"
#include "support/QtPrint.h"
#include "support/TempHome.h"
#include "support/TestContext.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace {

// The roles of controls that a person works with; anything that takes the
// focus counts too.
bool IsInteractive(const QAccessibleInterface* iface)
{
    static const QAccessible::Role roles[] = {QAccessible::PushButton, QAccessible::CheckBox, QAccessible::RadioButton,
        QAccessible::EditableText, QAccessible::List, QAccessible::ComboBox, QAccessible::SpinBox,
        QAccessible::MenuItem, QAccessible::Link, QAccessible::Slider};
    // Asking for focusability as well catches controls whose role is not in the list. The banner
    // is such a case: it is a label, yet Tab reaches it.
    return iface->state().focusable || std::find(std::begin(roles), std::end(roles), iface->role()) != std::end(roles);
}

struct Control {
    QString name;
    QAccessible::Role role;
    QString path; // the names of the interfaces above it, for messages
};

// Every interactive control under the interface, as a screen reader finds
// them. A list's rows and scroll bars belong to the list, and a menu's items to
// the menu: they are not walked.
void Walk(QAccessibleInterface* iface, const QString& path, QList<Control>& controls)
{
    // Returning here skips the children too, so nothing inside a hidden part of the window is
    // counted.
    if (!iface || iface->state().invisible)
        return;
    const QString name = iface->text(QAccessible::Name);
    // An interface without a name appears in the path as its role's number in brackets, so that a
    // message can still tell where it is.
    const QString here = path + "/" + (name.isEmpty() ? QStringLiteral("(%1)").arg(iface->role()) : name);
    if (IsInteractive(iface))
        controls.append({name, iface->role(), here});
    // The list or menu has been added just above, so it counts as one control itself while its
    // contents are left out.
    if (iface->role() == QAccessible::List || iface->role() == QAccessible::PopupMenu)
        return;
    for (int i = 0; i < iface->childCount(); ++i)
        Walk(iface->child(i), here, controls);
}

// The checks every window passes: each interactive control has a name, and no
// two have the same one.
void ExpectNamedAndUnique(const QList<Control>& controls)
{
    // Names are compared exactly, including case. The first control with a name passes, and the
    // second one with the same name is reported with its path.
    QStringList names;
    for (const Control& control : controls) {
        EXPECT_FALSE(control.name.trimmed().isEmpty()) << "unnamed: " << control.path.toStdString();
        EXPECT_FALSE(names.contains(control.name)) << "named twice: " << control.path.toStdString();
        names << control.name;
    }
}

QAccessibleInterface* Accessible(QObject* object)
{
    // Qt owns the interface, so callers must not delete it. EXPECT is used here because ASSERT
    // cannot stand in a function that returns a value.
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(object);
    EXPECT_NE(iface, nullptr) << object->objectName().toStdString();
    return iface;
}

// The letter that Alt with it reaches, lower case, or nothing.
QString Mnemonic(const QString& caption)
{
    // For "&Copy" Qt gives Alt+C, which becomes "c". A caption without an ampersand gives an empty
    // text, and the tests take that as a missing access key.
    return QKeySequence::mnemonic(caption).toString().remove(QStringLiteral("Alt+")).toLower();
}

// The options window of a started program with jobs, shown, and its log window.
class Accessibility : public ::testing::Test {
protected:
    void SetUp() override
    {
        // No screen reader is running during the tests, so accessibility is switched on by hand.
        QAccessible::setActive(true);
        // A fixed kind of tray makes the start independent of the desktop on which the tests run.
        platform::SetTrayHostOverride(platform::TrayKind::XEmbed);
        // Messages are swallowed for the length of the test. The call returns the sink that was
        // set before, which `TearDown` puts back.
        previousSink = platform::SetMessageSink([](const QString&) {});
        const QList<Job> jobs = {MakeJob("http://a.example/", true, 5, 10, 45), MakeJob("http://b.example/", false, 1, 2, 1)};
        // The job file has to be in place before `Form_Load` reads it. The first job's last
        // number, 45, comes back later as the readout "45 Min".
        ASSERT_EQ(SaveJobs(home.JobFile(), TableOf(jobs), true), std::nullopt);
        form = std::make_unique<frmMain>(TestContext(home.ProgramPath(), clock, random));
        ASSERT_TRUE(form->Form_Load());
        form->ShowOptionsWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        QApplication::setActiveWindow(form.get());
        // Keys and focus work reliably only in the active window, so the setup waits for
        // activation as well as for the window to appear.
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    }
    void TearDown() override
    {
        // A fatal failure in `SetUp` still leads here, so the form may be missing. One that was
        // already unloaded must not be shut down again.
        if (form && !form->IsUnloaded())
            form->ShutDown();
        // The form goes while the silent sink and the tray override are still in force, so its
        // destruction runs under the same conditions as the test.
        form.reset();
        platform::SetMessageSink(previousSink);
        platform::SetTrayHostOverride(std::nullopt);
    }

    // The name of the control that has the focus, as a screen reader hears it.
    static QString FocusName() { return Accessible(QApplication::focusWidget())->text(QAccessible::Name); }

    TempHome home;
    FixedClock clock;
    ScriptedRandom random{{0.5f}};
    std::unique_ptr<frmMain> form;
    platform::MessageSink previousSink;
};

TEST_F(Accessibility, OptionsWindowNamesEveryControlOnce)
{
    QAccessibleInterface* window = Accessible(form.get());
    EXPECT_EQ(window->role(), QAccessible::Window);
    EXPECT_EQ(window->text(QAccessible::Name), "Tolvar - Vavi");
    QList<Control> controls;
    Walk(window, {}, controls);
    ExpectNamedAndUnique(controls);

    QStringList names;
    for (const Control& control : controls)
        names << control.name;
    // Sorting makes the comparison independent of the order of the walk, so the expected names are
    // in alphabetical order. The order for the keyboard has a test of its own.
    names.sort();
    EXPECT_EQ(names, QStringList({"About", "Add", "Banner", "Delete", "Enabled", "Failing only", "File", "Filter:", "Help",
                                  "Jobs", "Lower bound, minutes", "Options", "Save Changes", "URL:", "Upper bound, minutes"}));

    // The frames take their own captions, and the readout is labelled by its caption.
    EXPECT_EQ(Accessible(form->Frame1)->text(QAccessible::Name), "Job List");
    EXPECT_EQ(Accessible(form->Frame2)->text(QAccessible::Name), "Job Properties");
    QStringList labels;
    // Asking for the Label relation gives the interfaces that label the readout, not the ones that
    // it labels.
    for (const auto& [label, relation] : Accessible(form->Label4)->relations(QAccessible::Label))
        labels << label->text(QAccessible::Name);
    EXPECT_TRUE(labels.contains("Time until next visit:")) << labels.join(", ").toStdString();
    EXPECT_EQ(Accessible(form->Label4)->text(QAccessible::Name), "45 Min");
}

TEST_F(Accessibility, TabGoesFromTheTopLeftToTheBottomRight)
{
    form->txtFilter->setFocus();
    QStringList order{FocusName()};
    // Eleven presses after the starting point give twelve names. The last one is the first again,
    // which shows that the window has eleven stops and that the focus goes round.
    for (int i = 0; i < 11; ++i) {
        // The receiver is looked up anew for each press, since the press before has moved the
        // focus.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        order << FocusName();
    }
    EXPECT_EQ(order, QStringList({"Filter:", "Failing only", "Jobs", "URL:", "Add", "Delete", "Enabled",
                                  "Lower bound, minutes", "Upper bound, minutes", "Save Changes", "Banner", "Filter:"}));
}

TEST_F(Accessibility, BannerShowsAFocusMark)
{
    // Save Changes comes right before the banner in the tab order, so a single Tab moves the focus
    // onto it. The picture without focus has to be taken before that.
    form->cmdSave->setFocus();
    const QImage without = form->Picture1->grab().toImage();
    QTest::keyClick(form->cmdSave, Qt::Key_Tab);
    ASSERT_TRUE(form->Picture1->hasFocus());
    EXPECT_NE(form->Picture1->grab().toImage(), without);
}

TEST_F(Accessibility, CheckItemsTellWhetherTheyAreChecked)
{
    for (QAction* item : {form->mnuStart, form->mnuNotify}) {
        SCOPED_TRACE(item->objectName().toStdString());
        // The item is looked up among the children of its menu, because that is where a screen
        // reader meets it.
        QAccessibleInterface* menu = Accessible(item->parent());
        QAccessibleInterface* found = nullptr;
        // The accessible name comes without the ampersand of the caption, so it is removed from
        // the caption before the two are compared.
        for (int i = 0; i < menu->childCount(); ++i)
            if (menu->child(i)->text(QAccessible::Name) == QString(item->text()).remove('&'))
                found = menu->child(i);
        ASSERT_NE(found, nullptr);
        for (const bool checked : {false, true}) {
            item->setChecked(checked);
            // The state is asked for again after each change, as `state()` returns a value and not
            // a live view.
            EXPECT_TRUE(found->state().checkable);
            EXPECT_EQ(bool(found->state().checked), checked);
        }
    }
}

TEST_F(Accessibility, LogWindowIsAWindowWithANamedList)
{
    form->ShowLogWindow();
    frmLog* log = form->Log();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(log));
    QAccessibleInterface* window = Accessible(log);
    EXPECT_EQ(window->role(), QAccessible::Window);
    EXPECT_EQ(window->text(QAccessible::Name), "Tolvar - Log");
    QList<Control> controls;
    Walk(window, {}, controls);
    ExpectNamedAndUnique(controls);
    // The walk adds the list and does not go into it, so neither the log's rows nor its scroll
    // bars add to the count.
    ASSERT_EQ(controls.size(), 1);
    EXPECT_EQ(controls.front().name, "Log");
    EXPECT_EQ(controls.front().role, QAccessible::List);
}

TEST_F(Accessibility, StatisticsWindowIsAWindowAndEachUptimeIsLabelledByItsPeriod)
{
    // Row 0 is the fixture's first job, and its URL is expected in the window's title.
    frmStats* stats = form->Statistics()->Open(0);
    ASSERT_NE(stats, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(stats));
    QAccessibleInterface* window = Accessible(stats);
    EXPECT_EQ(window->role(), QAccessible::Window);
    EXPECT_EQ(window->text(QAccessible::Name), "Statistics - http://a.example/");

    const std::pair<const char*, const char*> periods[] = {
        {"24h", "Last 24 hours:"}, {"7d", "Last 7 days:"}, {"30d", "Last 30 days:"}, {"365d", "Last 365 days:"}};
    for (const auto& [key, period] : periods) {
        // The keys complete the object names: "24h", for example, finds the label called
        // lblUptime24h.
        QLabel* figure = stats->findChild<QLabel*>(QStringLiteral("lblUptime") + key);
        ASSERT_NE(figure, nullptr) << key;
        QStringList labels;
        for (const auto& [label, relation] : Accessible(figure)->relations(QAccessible::Label))
            labels << label->text(QAccessible::Name);
        EXPECT_TRUE(labels.contains(period)) << key << ": " << labels.join(", ").toStdString();
        // The temporary home holds no visits yet, so each period shows this text and not a
        // percentage.
        EXPECT_EQ(Accessible(figure)->text(QAccessible::Name), "no visits") << key;
    }
}

// Every menu's items, and the options window's menu titles and controls, have
// an underlined letter, each unique where Alt with it is pressed.
TEST_F(Accessibility, EveryCaptionHasItsOwnAccessKey)
{
    // Letters are compared within one call, so two menus may use the same letter while two items
    // of one menu may not.
    const auto expectUnique = [](const char* where, const QStringList& captions) {
        SCOPED_TRACE(where);
        QStringList keys;
        for (const QString& caption : captions) {
            const QString key = Mnemonic(caption);
            EXPECT_FALSE(key.isEmpty()) << "no access key: " << caption.toStdString();
            EXPECT_FALSE(keys.contains(key)) << "taken twice: " << caption.toStdString();
            keys << key;
        }
    };
    QStringList window;
    for (const QAction* title : form->menuBar()->actions())
        window << title->text();
    // Buttons, which include the check boxes, count by their own caption. A label counts if its
    // buddy takes the focus, since its access key moves the focus there; a caption beside a plain
    // readout needs none.
    for (const QWidget* control : form->centralWidget()->findChildren<QWidget*>()) {
        if (auto* button = qobject_cast<const QAbstractButton*>(control))
            window << button->text();
        else if (auto* label = qobject_cast<const QLabel*>(control); label && label->buddy() && label->buddy()->focusPolicy())
            window << label->text();
    }
    // Four menu titles, three buttons, the two check boxes and three labels.
    EXPECT_EQ(window.size(), 12);
    expectUnique("options window", window);

    frmLog* log = form->Log();
    // Each menu is checked on its own, because its letters work while that menu is open.
    for (const QMenu* menu : form->findChildren<QMenu*>()) {
        QStringList items;
        for (const QAction* item : menu->actions())
            items << item->text();
        expectUnique(menu->objectName().toUtf8().constData(), items);
    }
    QStringList logItems;
    for (const QAction* item : log->txtLog->actions())
        logItems << item->text();
    expectUnique("log", logItems);
}

TEST_F(Accessibility, MenusOfTheMenuBarOpenFromTheKeyboard)
{
    const struct {
        QKeyCombination key;
        QMenu* menu;
    } cases[] = {{Qt::ALT | Qt::Key_F, form->aa}, {Qt::ALT | Qt::Key_O, form->mnuOptions2},
                 {Qt::ALT | Qt::Key_H, form->ab}, {Qt::ALT | Qt::Key_B, form->ac}, {QKeyCombination(Qt::Key_F10), form->aa}};
    for (const auto& c : cases) {
        SCOPED_TRACE(QKeySequence(c.key).toString().toStdString());
        // The focus goes back to the list before each key, so each case starts from the same place
        // and not from where the last menu left it.
        form->List1->setFocus();
        QTest::keyClick(form->List1, c.key.key(), c.key.keyboardModifiers());
        // The menu may open a little after the key event, so it is waited for.
        EXPECT_TRUE(QTest::qWaitFor([&] { return c.menu->isVisible(); }, 2000));
        c.menu->close();
        // An open popup receives the keys itself and would take the next case's key, so the test
        // stops if the popup does not go away.
        ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activePopupWidget() == nullptr; }, 2000));
    }
}

TEST_F(Accessibility, ShiftF10OpensTheLogsMenu)
{
    form->ShowLogWindow();
    frmLog* log = form->Log();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(log));
    QStringList shown;
    // The menu runs its own loop: it is read and closed from inside it.
    QTimer::singleShot(0, [&] {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            for (const QAction* item : menu->actions())
                shown << item->text();
            menu->close();
        }
    });
    QTest::keyClick(log->txtLog, Qt::Key_F10, Qt::ShiftModifier);
    EXPECT_EQ(shown, QStringList({"&Copy", "&Open History"}));
}

// The selected row's text keeps a contrast of 4.5:1 on its highlight: a
// palette that gives it is left alone, one that does not gets a darker (or,
// under dark text, lighter) highlight of the same hue.
TEST(SelectionContrast, HighlightChangesOnlyWhereTheTextIsHardToRead)
{
    // `changes` tells whether the highlight has to differ afterwards. The text colour is given to
    // compare against and is expected to stay readable in both outcomes.
    const struct {
        const char* name;
        QColor highlight;
        QColor text;
        bool changes;
    } cases[] = {
        {"white on a light blue (3.7:1)", QColor(0x30, 0x8c, 0xc6), Qt::white, true},
        {"white on a dark blue", QColor(0x1c, 0x4f, 0x7a), Qt::white, false},
        {"black on a pale blue", QColor(0xcc, 0xe8, 0xff), Qt::black, false},
        {"black on a mid grey", QColor(0x70, 0x70, 0x70), Qt::black, true},
        {"white on yellow", QColor(0xff, 0xee, 0x00), Qt::white, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QPalette palette;
        // A list keeps its selection when its window loses the focus, so the inactive colours have
        // to be readable as well as the active ones.
        for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
            palette.setColor(group, QPalette::Highlight, c.highlight);
            palette.setColor(group, QPalette::HighlightedText, c.text);
        }
        const QPalette readable = WithReadableHighlight(palette);
        for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
            const QColor highlight = readable.color(group, QPalette::Highlight);
            // The minimum is required of unchanged palettes too, which proves that those cases
            // really needed no change.
            EXPECT_GE(ContrastRatio(highlight, c.text), kMinimumTextContrast);
            EXPECT_EQ(highlight != c.highlight, c.changes);
            // A grey has no hue and reports -1, so the mid grey case is left out. The two degrees
            // allow for rounding when a darker colour is stored in whole steps.
            if (c.changes && highlight.hsvHue() >= 0)
                EXPECT_NEAR(highlight.hsvHue(), c.highlight.hsvHue(), 2);
        }
    }
    // White has a luminance of 1 and black of 0, and the formula adds 0.05 to each: 1.05 / 0.05 =
    // 21, the largest ratio there is.
    EXPECT_NEAR(ContrastRatio(Qt::black, Qt::white), 21.0, 1e-9);
    // This is the first colour of the table. Its 3.69 lies below 4.5, which is why that case
    // expects a change.
    EXPECT_NEAR(ContrastRatio(QColor(0x30, 0x8c, 0xc6), Qt::white), 3.69, 0.01);
}

TEST_F(Accessibility, SelectedRowsAreReadableInBothLists)
{
    // The casts give both entries one type, which the braced list needs. Here the palettes are
    // those that the running program has set on its lists, so this shows that the adjustment
    // reaches them.
    for (QWidget* view : {static_cast<QWidget*>(form->List1), static_cast<QWidget*>(form->Log()->txtLog)}) {
        SCOPED_TRACE(view->objectName().toStdString());
        EXPECT_GE(ContrastRatio(view->palette().color(QPalette::Highlight), view->palette().color(QPalette::HighlightedText)),
                  kMinimumTextContrast);
    }
}

} // namespace
