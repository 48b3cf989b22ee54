#include "history/HistoryFile.h"

#include "support/QtPrint.h"
#include "support/SmallDisk.h"
#include "support/TempHome.h"

#include <QCoreApplication>
#include <QDir>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <future>
#include <mutex>

#ifndef Q_OS_WIN
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// The rotation tests write a mebibyte or two in lines of a kilobyte: each
// write is a round trip to wine's server, which a busy machine makes slow.
constexpr int kLineBytes = 1000;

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
    HistoryFile restarted(Path());
    EXPECT_EQ(restarted.Append("again"), std::nullopt);
    EXPECT_EQ(Read(Path()), "12/16/26 14:30:05: Tolvar Loaded\n ==> http://b\xC3\xBC.test/\nagain\n");
}

TEST_F(HistoryFileTest, ANewFileIsReadableByItsUserAloneAndAnOldOneKeepsItsMode)
{
#ifdef Q_OS_WIN
    GTEST_SKIP() << "Windows keeps a user's files private by the folder's access list";
#endif
    {
        HistoryFile history(Path());
        ASSERT_EQ(history.Append(" ==> http://bob:***@a/"), std::nullopt);
        EXPECT_EQ(FileMode(Path()), kOwnerOnly);
    }
    ASSERT_TRUE(QFile::setPermissions(Path(), kReadableByAll));
    HistoryFile history(Path());
    ASSERT_EQ(history.Append("again"), std::nullopt);
    EXPECT_EQ(FileMode(Path()), kReadableByAll) << "the user's choice is kept";
}

TEST_F(HistoryFileTest, AtOneMebibyteTheFileStartsAgainAndTheOldOneIsKeptOnce)
{
    HistoryFile history(Path());
    // Numbered lines of kLineBytes, the newline included.
    const auto line = [](int number) { return QString(kLineBytes - 10, 'x') + QString::number(100000000 + number).right(9); };
    int written = 0;
    const auto append = [&](int lines) {
        for (int i = 0; i < lines; ++i)
            ASSERT_EQ(history.Append(line(written++)), std::nullopt);
    };
    constexpr int kFit = HistoryFile::kRotateBytes / kLineBytes;
    append(kFit);
    EXPECT_FALSE(QFile::exists(Path() + ".1")) << "1,048,000 bytes fit";
    EXPECT_EQ(QFileInfo(Path()).size(), kFit * kLineBytes);

    append(1);
    EXPECT_EQ(QFileInfo(Path() + ".1").size(), kFit * kLineBytes);
    EXPECT_EQ(Read(Path()), (line(kFit) + '\n').toUtf8()) << "the line that did not fit starts the new file";

    // A second turn replaces the older file: never more than the two.
    append(kFit);
    EXPECT_TRUE(Read(Path() + ".1").startsWith((line(kFit) + '\n').toUtf8()));
    EXPECT_LE(QFileInfo(Path()).size(), HistoryFile::kRotateBytes);
    EXPECT_EQ(QDir(home.ProgramFolder()).entryList({"tolvar.log*"}, QDir::Files), (QStringList{"tolvar.log", "tolvar.log.1"}));
}

TEST_F(HistoryFileTest, ARotationThatCannotRenameKeepsBothFilesAndTheLinesAndTriesAgainLater)
{
    HistoryFile history(Path());
    const QByteArray line = QByteArray(kLineBytes - 1, 'x') + '\n';
    qint64 appended = 0;
    // Appends `bytes` of lines; returns what the first that tells something tells.
    const auto append = [&](qint64 bytes) {
        for (qint64 i = 0; i < bytes / line.size(); ++i) {
            ++appended;
            if (const std::optional<QString> told = history.Append(QString::fromLatin1(line.chopped(1))))
                return *told;
        }
        return QString();
    };
    // The older file cannot be replaced: a folder has its name.
    ASSERT_TRUE(QDir().mkpath(Path() + ".1/kept"));
    EXPECT_EQ(append(HistoryFile::kRotateBytes), "");
    const QString told = append(line.size());
    EXPECT_TRUE(told.contains("could not be started anew") && told.contains(QDir::toNativeSeparators(Path() + ".1"))) << told.toStdString();
    EXPECT_EQ(QFileInfo(Path()).size(), (HistoryFile::kRotateBytes / line.size() + 1) * line.size())
        << "the line went on at the end";
    EXPECT_EQ(append(HistoryFile::kRotateRetryBytes * 2), "") << "told once, though tried again";
    EXPECT_TRUE(QFileInfo::exists(Path() + ".1/kept"));

    // Once the rename works, the next try starts a new file.
    ASSERT_TRUE(QDir(Path() + ".1").removeRecursively());
    EXPECT_EQ(append(HistoryFile::kRotateRetryBytes + line.size()), "");
    EXPECT_GT(QFileInfo(Path() + ".1").size(), HistoryFile::kRotateBytes + HistoryFile::kRotateRetryBytes);
    EXPECT_LT(QFileInfo(Path()).size(), HistoryFile::kRotateRetryBytes);
    EXPECT_EQ(QFileInfo(Path() + ".1").size() + QFileInfo(Path()).size(), appended * line.size()) << "no line lost";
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
    const std::optional<QString> told = history.Append(big);
    ASSERT_TRUE(told.has_value());
    EXPECT_TRUE(told->contains(Path())) << told->toStdString();
    EXPECT_TRUE(told->contains("No space left on device")) << told->toStdString();
    EXPECT_EQ(history.Append(big), std::nullopt) << "told once";
    EXPECT_EQ(Read(Path()), "first\n");

    QFile::remove(home.ProgramFolder() + "/filler");
    EXPECT_EQ(history.Append("after"), std::nullopt);
    EXPECT_EQ(Read(Path()), "first\n2 entries could not be written here\nafter\n");

    ASSERT_TRUE(disk.Fill(0));
    EXPECT_TRUE(history.Append(big).has_value()) << "a new run of failures is told again";
}

TEST_F(HistoryFileTest, TheWriterKeepsTheOrderAndTellsAFailureInItsOwnThread)
{
    QStringList expected;
    {
        HistoryWriter writer(Path());
        for (int i = 0; i < 1000; ++i) {
            writer.Append(QString::number(i));
            expected << QString::number(i);
        }
        // A slow disk (wine's, on a busy machine) may take longer for the
        // thousand lines than the writer's exit deadline allows.
        ASSERT_TRUE(QTest::qWaitFor([&] { return Read(Path()).size() == (expected.join('\n') + '\n').size(); }, 60000));
        writer.Append(QStringLiteral("last"));
        expected << QStringLiteral("last");
    } // the destructor writes what is queued
    EXPECT_EQ(Read(Path()), (expected.join('\n') + '\n').toUtf8());

    // A folder that cannot be made: its parent is a file.
    const QString path = home.Path() + "/plain/tolvar.log";
    home.WriteFile(home.Path() + "/plain", "x");
    HistoryWriter broken(path);
    QSignalSpy failed(&broken, &HistoryWriter::Failed);
    broken.Append("a");
    broken.Append("b");
    ASSERT_TRUE(failed.wait(5000));
    // Once the folder can be made, the next entry is written after the count of
    // those that were not. The thread may have tried "b" before the folder was
    // mended or after it: either it is counted or it is written, in its place.
    ASSERT_TRUE(QFile::remove(home.Path() + "/plain"));
    broken.Append("c");
    const QByteArrayList written = {"2 entries could not be written here\nc\n", "1 entry could not be written here\nb\nc\n"};
    ASSERT_TRUE(QTest::qWaitFor([&] { return written.contains(Read(path)); }, 5000)) << Read(path).toStdString();
    QCoreApplication::processEvents();
    ASSERT_EQ(failed.size(), 1);
    // The message names the file as the system writes its paths.
    EXPECT_TRUE(failed.at(0).at(0).toString().contains(QDir::toNativeSeparators(path))) << failed.at(0).at(0).toString().toStdString();
}

#ifndef Q_OS_WIN
// A disk that does not answer: the history is a pipe, which cannot be opened
// for writing until something opens it for reading.
class StuckHistoryTest : public HistoryFileTest {
protected:
    void SetUp() override { ASSERT_EQ(::mkfifo(QFile::encodeName(Path()).constData(), 0600), 0); }

    // Reads the pipe until every writer has closed it, in a thread of its own.
    void StartReading()
    {
        // A plain read returns what came so far; QFile's waits for a whole buffer.
        reader = std::async(std::launch::async, [this] {
            const int pipe = ::open(QFile::encodeName(Path()).constData(), O_RDONLY);
            char buffer[4096];
            for (ssize_t got; pipe >= 0 && (got = ::read(pipe, buffer, sizeof buffer)) > 0;) {
                const std::lock_guard lock(mutex);
                received.append(buffer, got);
            }
            ::close(pipe);
        });
    }
    QByteArray Received()
    {
        const std::lock_guard lock(mutex);
        return received;
    }

    std::future<void> reader;
    std::mutex mutex;
    QByteArray received;
};

TEST_F(StuckHistoryTest, TheQueueHasACapAndTheHistorySaysHowManyEntriesItMissed)
{
    const int total = HistoryWriter::kQueuedEntries + 100;
    {
        HistoryWriter writer(Path());
        for (int i = 0; i < total; ++i)
            writer.Append(QString::number(i));
        StartReading();
        ASSERT_TRUE(QTest::qWaitFor([&] { return Received().count('\n') >= qsizetype(HistoryWriter::kQueuedEntries); }, 30000));
        writer.Append("after");
    }
    reader.wait();
    const QList<QByteArray> lines = Received().split('\n');
    const qsizetype kept = lines.size() - 3; // the count, "after" and the empty rest
    ASSERT_GE(kept, qsizetype(HistoryWriter::kQueuedEntries));
    for (qsizetype i = 0; i < kept; ++i)
        ASSERT_EQ(lines[i], QByteArray::number(i)) << Received().right(200).toStdString();
    EXPECT_EQ(lines[kept], QByteArray::number(total - kept) + " entries could not be written here");
    EXPECT_EQ(lines[kept + 1], "after");
}

TEST_F(StuckHistoryTest, AWriterStillStuckAtItsDeadlineIsLeftAndWritesNothingMore)
{
    {
        HistoryWriter writer(Path());
        for (const char* entry : {"first", "second", "third"})
            writer.Append(entry);
    } // gives up after HistoryWriter::kDrainMs, stuck on the first entry
    StartReading();
    reader.wait();
    EXPECT_EQ(Received(), "first\n");
}
#endif

} // namespace
