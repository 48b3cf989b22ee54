#include "scheduler/VisitOutcome.h"

#include "support/QtPrint.h"

#include <gtest/gtest.h>

namespace {

TEST(VisitOutcome, VisitEntryEndsWithTheOutcomeOfTheTransferInBrackets)
{
    const QString url = QStringLiteral("http://a.example/");
    const struct {
        TransferOutcome transfer;
        qint64 elapsedMs;
        QString entry;
    } cases[] = {
        {{200, "OK", std::nullopt}, 143, " ==> http://a.example/  [200 OK, 143 ms]"},
        {{404, "Not Found", TransferFailure{404, "Not Found"}}, 12, " ==> http://a.example/  [404 Not Found, 12 ms]"},
        {{503, "", TransferFailure{503, ""}}, 0, " ==> http://a.example/  [503, 0 ms]"},
        {{0, "", TransferFailures::kConnectionRefused}, 2, " ==> http://a.example/  [error 3: Connection refused, 2 ms]"},
        // A reply that came, but whose body was cut short: the failure tells.
        {{200, "OK", TransferFailures::kConnectionClosed}, 40, " ==> http://a.example/  [error 4: Connection closed, 40 ms]"},
        {{0, "", TransferFailures::kUnsupportedUrl}, 0, " ==> http://a.example/  [error 1: Unsupported URL, 0 ms]"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VisitEntry(url, VisitOutcomeOf(c.transfer, c.elapsedMs), 30000), c.entry);
}

TEST(VisitOutcome, NoReplyTellsTheWait)
{
    EXPECT_EQ(VisitEntry("http://a.example/", VisitOutcome{}, 30000), " ==> http://a.example/  [no reply within 30 s]");
    EXPECT_EQ(VisitEntry("http://a.example/", VisitOutcome{}, 250), " ==> http://a.example/  [no reply within 250 ms]");
}

TEST(VisitOutcome, ErrorEntryNamesTheUrlOnlyOfAVisitLoggedAlready)
{
    EXPECT_EQ(ErrorEntry(3, "Connection refused"), " ===> ERROR:3,Connection refused");
    EXPECT_EQ(ErrorEntry(503, ""), " ===> ERROR:503,");
    EXPECT_EQ(ErrorEntry(-1, "x"), " ===> ERROR:-1,x");
    EXPECT_EQ(ErrorEntry(4, "Connection closed", QStringLiteral("http://a.example/")),
              " ===> ERROR:4,Connection closed  [http://a.example/]");
}

TEST(VisitOutcome, UrlsAreShownWithoutTheirPassword)
{
    const QString url = QStringLiteral("http://user:secret@a.example/");
    EXPECT_EQ(VisitEntry(url, VisitOutcomeOf({200, "OK", std::nullopt}, 5), 30000),
              " ==> http://user:***@a.example/  [200 OK, 5 ms]");
    EXPECT_EQ(ErrorEntry(4, "Connection closed", url), " ===> ERROR:4,Connection closed  [http://user:***@a.example/]");
}

TEST(VisitOutcome, TipTellsTheTimeAndTheOutcome)
{
    EXPECT_EQ(LastVisitTip("12/16/26 14:30:05", VisitOutcomeOf({200, "OK", std::nullopt}, 143), 30000),
              "Last visit: 12/16/26 14:30:05  [200 OK, 143 ms]");
}

} // namespace
