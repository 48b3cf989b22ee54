#include "desktop/frmLog.h"

#include "support/Fakes.h"

#include <QPlainTextEdit>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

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

    EXPECT_EQ(log->findChild<QPlainTextEdit*>("txtLog"), log->txtLog);
    EXPECT_TRUE(log->txtLog->isReadOnly());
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

TEST_F(frmLogTest, TextBoxFollowsTheWindowSize)
{
    log->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(log));
    // outer size in pixels -> text box in pixels: 100 and 400 twips less, never negative
    const struct {
        QSize outer;
        QSize box;
    } cases[] = {
        {{312, 206}, {305, 179}},
        {{600, 400}, {593, 373}},
        {{100, 30}, {93, 3}},
        {{10, 20}, {3, 0}},
    };
    for (const auto& c : cases) {
        const QMargins frame(log->geometry().left() - log->frameGeometry().left(),
                             log->geometry().top() - log->frameGeometry().top(),
                             log->frameGeometry().right() - log->geometry().right(),
                             log->frameGeometry().bottom() - log->geometry().bottom());
        log->resize(c.outer.shrunkBy(frame));
        QTest::qWait(10);
        EXPECT_EQ(log->frameGeometry().size(), c.outer);
        EXPECT_EQ(log->txtLog->size(), c.box) << c.outer.width() << "x" << c.outer.height();
        EXPECT_EQ(log->txtLog->pos(), QPoint(0, 0));
    }
}

} // namespace
