#include "desktop/frmLog.h"

#include "support/Fakes.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryFile>
#include <QDir>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>

namespace {

// Returns once the event loop has handled the events posted and the zero-time
// timers started before the call: all that a change set going has run.
void RunWorkQueuedSoFar()
{
    bool reached = false;
    QTimer marker;
    marker.setSingleShot(true);
    QObject::connect(&marker, &QTimer::timeout, [&] { reached = true; });
    marker.start(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return reached; }));
}

class frmLogTest : public ::testing::Test {
protected:
    FixedClock clock;
    QWidget owner;
    QPointer<frmLog> log = new frmLog(&owner, clock);
};

TEST_F(frmLogTest, WindowAsCreated)
{
    EXPECT_EQ(log->windowTitle(), "Tolvar - Log");
    EXPECT_TRUE(log->isWindow());
    EXPECT_EQ(log->parentWidget(), &owner);
    EXPECT_FALSE(log->isVisible());
    const Qt::WindowFlags flags = log->windowFlags();
    EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_EQ(log->size(), QSize(312, 206));
    EXPECT_FALSE(log->bQuit);

    EXPECT_EQ(log->findChild<LogView*>("txtLog"), log->txtLog);
    EXPECT_EQ(log->txtLog->editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_EQ(log->txtLog->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(log->txtLog->pos(), QPoint(0, 0));
    EXPECT_TRUE(log->txtLog->toPlainText().isEmpty());
}

TEST_F(frmLogTest, TextBoxShowsOneEntryPerLine)
{
    log->AppendLog(" ==> http://x/");
    log->StartLog(": Tolvar Loaded");
    log->AppendLog(" ==> http://a/");
    log->AppendLog(" ===> ERROR:3,Connection refused");
    EXPECT_EQ(log->txtLog->toPlainText(), "12/16/26 14:30:05: Tolvar Loaded\n"
                                          "12/16/26 14:30:05 ==> http://a/\n"
                                          "12/16/26 14:30:05 ===> ERROR:3,Connection refused");
    EXPECT_EQ(log->Text().Text(), QString(log->txtLog->toPlainText()).replace('\n', "\r\n"));
}

TEST_F(frmLogTest, ViewFollowsNewEntriesWhileItShowsTheLast)
{
    log->StartLog(": Tolvar Loaded");
    log->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(log));
    QScrollBar* bar = log->txtLog->verticalScrollBar();
    for (int k = 0; k < 50; ++k)
        log->AppendLog(" ==> http://a/" + QString::number(k));
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar->maximum() > 0 && bar->value() == bar->maximum(); }, 1000));

    // Scrolled back, the view stays where the user put it.
    bar->setValue(0);
    for (int k = 0; k < 50; ++k)
        log->AppendLog(" ==> http://b/" + QString::number(k));
    // The view has taken the burst: the moment when it would have followed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return log->txtLog->model()->rowCount() == 101; }));
    EXPECT_EQ(bar->value(), 0);
    EXPECT_GT(bar->maximum(), 0);
}

// While hidden the view lays out nothing; shown again, it shows the newest entries.
TEST_F(frmLogTest, HiddenViewShowsTheNewestEntriesWhenShown)
{
    log->StartLog(": Tolvar Loaded");
    log->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(log));
    log->hide();
    for (int k = 0; k < 50; ++k)
        log->AppendLog(" ==> http://a/" + QString::number(k));
    RunWorkQueuedSoFar();
    log->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(log));
    const QScrollBar* bar = log->txtLog->verticalScrollBar();
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar->maximum() > 0 && bar->value() == bar->maximum(); }, 1000));
    const QModelIndex last = log->txtLog->model()->index(log->txtLog->model()->rowCount() - 1, 0);
    EXPECT_TRUE(log->txtLog->viewport()->rect().intersects(log->txtLog->visualRect(last)));
}

TEST_F(frmLogTest, CopyPutsTheSelectedLinesOnTheClipboard)
{
    log->StartLog(": Tolvar Loaded");
    log->AppendLog(" ==> http://a/");
    log->AppendLog(" ==> http://b/");
    log->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(log));
    log->txtLog->setFocus();
    QTest::keySequence(log->txtLog, QKeySequence::SelectAll);
    QTest::keySequence(log->txtLog, QKeySequence::Copy);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), log->txtLog->toPlainText());
}

TEST_F(frmLogTest, TheTextBoxMenuCopiesTheSelectionAndOpensTheHistoryOnceItHasOne)
{
    EXPECT_EQ(log->txtLog->contextMenuPolicy(), Qt::ActionsContextMenu);
    const QList<QAction*> items = log->txtLog->actions();
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0], log->mnuCopy);
    EXPECT_EQ(items[0]->text(), "&Copy");
    EXPECT_EQ(items[1], log->mnuOpenHistory);
    EXPECT_EQ(items[1]->text(), "&Open History");
    EXPECT_FALSE(log->mnuOpenHistory->isEnabled()) << "no history yet";
    log->SetHistoryPath("/tmp/tolvar.log");
    EXPECT_TRUE(log->mnuOpenHistory->isEnabled());

    log->StartLog(": Tolvar Loaded");
    log->AppendLog(" ==> http://a/");
    log->AppendLog(" ==> http://b/");
    const QAbstractItemModel* model = log->txtLog->model();
    log->txtLog->selectionModel()->select(model->index(2, 0), QItemSelectionModel::Select);
    log->txtLog->selectionModel()->select(model->index(0, 0), QItemSelectionModel::Select);
    log->mnuCopy->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "12/16/26 14:30:05: Tolvar Loaded\n12/16/26 14:30:05 ==> http://b/");
}

TEST_F(frmLogTest, EveryEntryIsHandedOnAsWritten)
{
    QSignalSpy written(log.data(), &frmLog::EntryWritten);
    log->StartLog(": Tolvar Loaded");
    log->AppendLog(" ==> http://a/");
    ASSERT_EQ(written.size(), 2);
    EXPECT_EQ(written[0][0].toString(), "12/16/26 14:30:05: Tolvar Loaded");
    EXPECT_EQ(written[1][0].toString(), "12/16/26 14:30:05 ==> http://a/");
}

// The window keeps the newest entries; standard output gets every one.
TEST_F(frmLogTest, StandardOutputGetsEveryEntryBeyondWhatTheLogKeeps)
{
    QTemporaryFile output;
    ASSERT_TRUE(output.open());
    std::fflush(stdout);
    const int savedStdout = dup(STDOUT_FILENO);
    dup2(output.handle(), STDOUT_FILENO);
    log->StartLog(": Tolvar Loaded");
    for (int k = 1; k <= LogText::kMaxEntries; ++k)
        log->AppendLog(" ==> http://a/" + QString::number(k));
    std::fflush(stdout);
    dup2(savedStdout, STDOUT_FILENO);
    close(savedStdout);

    ASSERT_TRUE(output.seek(0));
    EXPECT_EQ(output.readAll().count('\n'), LogText::kMaxEntries + 1);
    EXPECT_EQ(log->txtLog->model()->rowCount(), LogText::kMaxEntries);
    EXPECT_EQ(log->Text().Entries().front(), "12/16/26 14:30:05 ==> http://a/1");
}

TEST_F(frmLogTest, CloseHidesAndKeepsTheTextUntilShutdown)
{
    log->StartLog(": Tolvar Loaded");
    log->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(log));
    EXPECT_FALSE(log->close());
    EXPECT_FALSE(log->isVisible());
    log->AppendLog(" ==> http://a/");
    log->show();
    EXPECT_TRUE(log->isVisible());
    EXPECT_EQ(log->txtLog->toPlainText(), "12/16/26 14:30:05: Tolvar Loaded\n12/16/26 14:30:05 ==> http://a/");

    log->bQuit = true;
    EXPECT_TRUE(log->close());
    EXPECT_TRUE(QTest::qWaitFor([&] { return log.isNull(); }, 1000));
}

TEST_F(frmLogTest, EscapeIsACloseRequest)
{
    log->StartLog(": Tolvar Loaded");
    for (bool quitting : {false, true}) {
        log->bQuit = quitting;
        log->show();
        log->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(log));
        log->txtLog->setFocus();
        QTest::keyClick(log->windowHandle(), Qt::Key_Escape);
        if (quitting) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return log.isNull(); }, 1000));
        } else {
            EXPECT_FALSE(log->isVisible());
            EXPECT_EQ(log->txtLog->toPlainText(), "12/16/26 14:30:05: Tolvar Loaded");
        }
    }
}

// The text box fills the client area, however large the frame around it: a
// box measured from the outer size runs past the bottom under a tall caption.
TEST_F(frmLogTest, TextBoxFillsTheClientArea)
{
    log->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(log));
    EXPECT_EQ(log->txtLog->geometry(), log->rect());
    for (const QSize client : {QSize(312, 206), QSize(600, 400), QSize(100, 30), QSize(10, 20)}) {
        log->resize(client);
        // The window system has answered the resize (and could have changed the size).
        ASSERT_TRUE(QTest::qWaitFor([&] { return log->windowHandle()->geometry().size() == client; }))
            << client.width() << "x" << client.height();
        EXPECT_EQ(log->txtLog->geometry(), QRect(QPoint(0, 0), client)) << client.width() << "x" << client.height();
    }
}

TEST_F(frmLogTest, AHistoryThatCannotBeOpenedIsToldInTheLog)
{
    log->StartLog(": Tolvar Loaded");
    const QString missing = QDir::tempPath() + "/tolvar-no-such-folder/tolvar.log";
    log->SetHistoryPath(missing);
    log->mnuOpenHistory->trigger();
    EXPECT_EQ(log->Text().Entries().value(1),
              "12/16/26 14:30:05: The history file " + QDir::toNativeSeparators(missing) + " could not be opened");
}

TEST_F(frmLogTest, AShownViewTakesABurstOfEntriesInOneGo)
{
    log->StartLog(": Tolvar Loaded");
    log->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(log));
    QSignalSpy inserted(log->txtLog->model(), &QAbstractItemModel::rowsInserted);
    for (int k = 0; k < 100; ++k) {
        log->AppendLog(" ==> http://a/" + QString::number(k));
        QCoreApplication::processEvents(); // a visit's wait
    }
    const QScrollBar* bar = log->txtLog->verticalScrollBar();
    ASSERT_TRUE(QTest::qWaitFor([&] { return log->txtLog->model()->rowCount() == 101 && bar->value() == bar->maximum(); }, 5000));
    EXPECT_LT(inserted.size(), 10) << "not one layout and repaint per entry";
    EXPECT_EQ(log->Text().Entries().size(), 101) << "kept at once";
}

} // namespace
