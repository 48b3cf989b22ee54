/*
 * Tests the log file that grows by one line per Append and turns over at a size limit, and the
 * writer that feeds such a file from a thread of its own. Append returns a message when a run of
 * failures begins and no value otherwise, so the tests compare the file's bytes as well as the
 * result. The writer reports the same failures through its Failed signal, which needs a running
 * event loop to arrive.
 */
#include "desktop/HistoryFile.h"

#include "support/QtPrint.h"
#include "support/SmallDisk.h"
#include "support/TempHome.h"

#include <QCoreApplication>
#include <QDir>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class HistoryFileTest : public ::testing::Test {
protected:
    QString Path() const { return home.ProgramFolder() + "/tolvar.log"; }
    QByteArray Read(const QString& path) const { return home.ReadFile(path); }

    TempHome home;
};

TEST_F(HistoryFileTest, LinesOutliveARestartInUtf8)
{
    {
        HistoryFile history(Path());
        EXPECT_EQ(history.Append("12/16/26 14:30:05: Tolvar Loaded"), std::nullopt);
        EXPECT_EQ(history.Append(QString::fromUtf8(" ==> http://b\xC3\xBC.test/")), std::nullopt);
        EXPECT_EQ(Read(Path()), "12/16/26 14:30:05: Tolvar Loaded\n ==> http://b\xC3\xBC.test/\n")
            << "each line is in the file as soon as it is appended";
    }
    // Opens the file that the first object left behind; it has to add to the end and not truncate.
    HistoryFile restarted(Path());
    EXPECT_EQ(restarted.Append("again"), std::nullopt);
    EXPECT_EQ(Read(Path()), "12/16/26 14:30:05: Tolvar Loaded\n ==> http://b\xC3\xBC.test/\nagain\n");
}

TEST_F(HistoryFileTest, AtOneMebibyteTheFileStartsAgainAndTheOldOneIsKeptOnce)
{
    HistoryFile history(Path());
    const QString filler(99, 'x'); // 100 bytes a line
    int written = 0;
    // Appends numbered lines: 90 times x, nine digits and the line feed make 100 bytes. The count
    // goes on across calls, from 100000000 upwards, so each line can be recognised.
    const auto append = [&](int lines) {
        for (int i = 0; i < lines; ++i)
            ASSERT_EQ(history.Append(filler.left(90) + QString::number(100000000 + written++).right(9)), std::nullopt);
    };
    // The division gives 10,485 lines. One more would make 1,048,600 bytes, above the limit of
    // 1,048,576, so the next append has to turn the file over.
    append(HistoryFile::kRotateBytes / 100);
    EXPECT_FALSE(QFile::exists(Path() + ".1")) << "1,048,500 bytes fit";
    EXPECT_EQ(QFileInfo(Path()).size(), HistoryFile::kRotateBytes / 100 * 100);

    append(1);
    EXPECT_EQ(QFileInfo(Path() + ".1").size(), HistoryFile::kRotateBytes / 100 * 100);
    EXPECT_EQ(Read(Path()), filler.left(90).toUtf8() + "100010485\n") << "the line that did not fit starts the new file";

    // A second turn replaces the older file: never more than the two.
    append(HistoryFile::kRotateBytes / 100);
    // The new file already held one line, so 10,484 of these 10,485 lines fill it and the last one
    // turns it over. The kept file therefore starts with number 10485, no longer with 0.
    EXPECT_TRUE(Read(Path() + ".1").startsWith(filler.left(90).toUtf8() + "100010485\n"));
    EXPECT_LE(QFileInfo(Path()).size(), HistoryFile::kRotateBytes);
    EXPECT_EQ(QDir(home.ProgramFolder()).entryList({"tolvar.log*"}, QDir::Files), (QStringList{"tolvar.log", "tolvar.log.1"}));
}

TEST_F(HistoryFileTest, OnAFullDiskNoPartOfALineIsKeptTheFailureIsToldOnceAndWritingResumes)
{
    const SmallDisk disk(home.ProgramFolder(), 1 << 20);
    if (!disk.Mounted())
        GTEST_SKIP() << disk.Problem().toStdString();
    HistoryFile history(Path());
    ASSERT_EQ(history.Append("first"), std::nullopt);
    ASSERT_TRUE(disk.Fill(0));

    // The file's page has room for a part of this line only.
    const QString big(16 * 1024, 'b');
    // Whatever part of the line reached the disk has to be taken back, or the next line would be
    // joined to a fragment.
    const std::optional<QString> told = history.Append(big);
    ASSERT_TRUE(told.has_value());
    EXPECT_TRUE(told->contains(Path())) << told->toStdString();
    EXPECT_TRUE(told->contains("No space left on device")) << told->toStdString();
    // No value does not mean that the line was written; it also stands for a failure already told
    // in this run.
    EXPECT_EQ(history.Append(big), std::nullopt) << "told once";
    EXPECT_EQ(Read(Path()), "first\n");

    QFile::remove(home.ProgramFolder() + "/filler");
    // A line that gets through ends the run of failures, which is why the next failure is reported
    // again. The lines lost meanwhile are not made up for.
    EXPECT_EQ(history.Append("after"), std::nullopt);
    EXPECT_EQ(Read(Path()), "first\nafter\n");

    ASSERT_TRUE(disk.Fill(0));
    EXPECT_TRUE(history.Append(big).has_value()) << "a new run of failures is told again";
}

TEST_F(HistoryFileTest, TheWriterKeepsTheOrderAndTellsAFailureInItsOwnThread)
{
    {
        HistoryWriter writer(Path());
        for (int i = 0; i < 1000; ++i)
            writer.Append(QString::number(i));
    } // the destructor writes what is queued
    QStringList expected;
    for (int i = 0; i < 1000; ++i)
        expected << QString::number(i);
    EXPECT_EQ(Read(Path()), (expected.join('\n') + '\n').toUtf8());

    // A folder that cannot be made: its parent is a file.
    const QString path = home.Path() + "/plain/tolvar.log";
    home.WriteFile(home.Path() + "/plain", "x");
    HistoryWriter broken(path);
    // Connected before the first Append, so that no report can come too early for it.
    QSignalSpy failed(&broken, &HistoryWriter::Failed);
    broken.Append("a");
    broken.Append("b");
    ASSERT_TRUE(failed.wait(5000));
    // Once the folder can be made, the next entry is written; the thread told
    // of any failure of "b" before, so by now that report waits in the queue.
    ASSERT_TRUE(QFile::remove(home.Path() + "/plain"));
    broken.Append("c");
    // The file holds "c" alone: "a" and "b" were dropped when they failed and are not tried again.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Read(path) == "c\n"; }, 5000)) << Read(path).toStdString();
    // Delivers reports still queued, so that a count of one proves "b" was not reported.
    QCoreApplication::processEvents();
    ASSERT_EQ(failed.size(), 1);
    // The message names the file as the system writes its paths.
    EXPECT_TRUE(failed.at(0).at(0).toString().contains(QDir::toNativeSeparators(path))) << failed.at(0).at(0).toString().toStdString();
}

} // namespace
