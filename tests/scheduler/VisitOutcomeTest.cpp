#include "scheduler/VisitOutcome.h"

#include "support/QtPrint.h"

#include <gtest/gtest.h>

namespace {

using Kind = VisitOutcome::Kind;

TEST(VisitOutcome, VisitEntryEndsWithTheOutcomeInBrackets)
{
    const QString url = QStringLiteral("http://a.example/");
    const struct {
        VisitOutcome outcome;
        int waitMs;
        QString entry;
    } cases[] = {
        {{Kind::Reply, 200, "OK", 143}, 30000, " ==> http://a.example/  [200 OK, 143 ms]"},
        {{Kind::Reply, 404, "Not Found", 12}, 30000, " ==> http://a.example/  [404 Not Found, 12 ms]"},
        {{Kind::Reply, 503, "", 0}, 30000, " ==> http://a.example/  [503, 0 ms]"},
        {{Kind::Failure, 3, "Connection refused", 2}, 30000, " ==> http://a.example/  [error 3: Connection refused, 2 ms]"},
        {{Kind::Failure, 5, "Timed out", 120000}, 30000, " ==> http://a.example/  [error 5: Timed out, 120000 ms]"},
        {{Kind::NoReply, 0, "", 0}, 30000, " ==> http://a.example/  [no reply within 30 s]"},
        {{Kind::NoReply, 0, "", 0}, 250, " ==> http://a.example/  [no reply within 250 ms]"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VisitEntry(url, c.outcome, c.waitMs), c.entry);
}

TEST(VisitOutcome, ErrorEntryNamesTheUrlOnlyOfAVisitLoggedAlready)
{
    EXPECT_EQ(ErrorEntry(3, "Connection refused"), " ===> ERROR:3,Connection refused");
    EXPECT_EQ(ErrorEntry(503, ""), " ===> ERROR:503,");
    EXPECT_EQ(ErrorEntry(-1, "x"), " ===> ERROR:-1,x");
    EXPECT_EQ(ErrorEntry(4, "Connection closed", QStringLiteral("http://a.example/")),
              " ===> ERROR:4,Connection closed  [http://a.example/]");
}

TEST(VisitOutcome, TipTellsTheTimeAndTheOutcome)
{
    EXPECT_EQ(LastVisitTip("12/16/26 14:30:05", {Kind::Reply, 200, "OK", 143}, 30000),
              "Last visit: 12/16/26 14:30:05  [200 OK, 143 ms]");
}

} // namespace
