#include "desktop/LogText.h"

#include "support/Fakes.h"

#include <gtest/gtest.h>

namespace {

// Tests run in the C locale: %x is MM/DD/YY and %X is HH:MM:SS.
TEST(LogTimestamp, IsTheLocaleDateAndTimeAndTheDateAloneAtMidnight)
{
    const struct {
        QDateTime when;
        const char* expected;
    } cases[] = {
        {QDateTime(QDate(2026, 12, 16), QTime(14, 30, 5)), "12/16/26 14:30:05"},
        {QDateTime(QDate(2027, 1, 2), QTime(0, 0, 0)), "01/02/27"},
        {QDateTime(QDate(2027, 1, 2), QTime(0, 0, 1)), "01/02/27 00:00:01"},
        {QDateTime(QDate(2027, 1, 2), QTime(0, 1, 0)), "01/02/27 00:01:00"},
        {QDateTime(QDate(2027, 1, 2), QTime(12, 0, 0)), "01/02/27 12:00:00"},
        {QDateTime(QDate(2027, 1, 1), QTime(23, 59, 59)), "01/01/27 23:59:59"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LogTimestamp(c.when).toStdString(), c.expected) << c.when.toString().toStdString();
}

TEST(LogText, EntriesAreSeparatedByCrLfWithNoneAtEitherEnd)
{
    FixedClock clock(QDateTime(QDate(2026, 12, 16), QTime(14, 30, 5)));
    LogText log(clock);
    EXPECT_EQ(log.Text(), QString());
    EXPECT_EQ(log.Start(": Tolvar Loaded"), "12/16/26 14:30:05: Tolvar Loaded");
    EXPECT_EQ(log.Text(), "12/16/26 14:30:05: Tolvar Loaded");
    clock.Set(QDateTime(QDate(2026, 12, 17), QTime(0, 0, 0)));
    EXPECT_EQ(log.Append(" ==> http://a/"), "12/17/26 ==> http://a/");
    clock.Set(QDateTime(QDate(2026, 12, 17), QTime(0, 1, 0)));
    log.Append(" ===> ERROR:404,Not Found");
    EXPECT_EQ(log.Text(), "12/16/26 14:30:05: Tolvar Loaded\r\n"
                          "12/17/26 ==> http://a/\r\n"
                          "12/17/26 00:01:00 ===> ERROR:404,Not Found");
    EXPECT_EQ(log.Entries().size(), 3);
}

TEST(LogText, StartReplacesWhatTheLogHeld)
{
    FixedClock clock;
    LogText log(clock);
    log.Start(": Tolvar Loaded");
    log.Append(" ==> http://a/");
    log.Append(" ==> http://b/");
    log.Start(": again");
    EXPECT_EQ(log.Text(), "12/16/26 14:30:05: again");
}

TEST(LogText, KeepsTheNewestEntriesAndDropsTheOldestFromTheTop)
{
    FixedClock clock;
    LogText log(clock);
    log.Start(": Tolvar Loaded");
    for (int k = 1; k <= LogText::kMaxEntries + 1; ++k)
        log.Append(" ==> http://a/" + QString::number(k));
    const QStringList entries = log.Entries();
    ASSERT_EQ(entries.size(), LogText::kMaxEntries);
    EXPECT_EQ(entries.front(), "12/16/26 14:30:05 ==> http://a/2");
    EXPECT_EQ(entries.back(), "12/16/26 14:30:05 ==> http://a/100001");
    EXPECT_EQ(log.rowCount(), LogText::kMaxEntries);
    EXPECT_EQ(log.index(0).data().toString(), entries.front());
    EXPECT_TRUE(log.Text().startsWith(entries.front() + "\r\n"));
}

TEST(LogText, AnAppendToAnEmptyLogHasNoSeparator)
{
    FixedClock clock;
    LogText log(clock);
    log.Append(" ==> http://a/");
    EXPECT_EQ(log.Text(), "12/16/26 14:30:05 ==> http://a/");
}

} // namespace
