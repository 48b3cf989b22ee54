#include "scheduler/VisitLimits.h"

#include "support/QtPrint.h"

#include <gtest/gtest.h>

namespace {

// Addresses that a server sees as one host count together; the others apart.
TEST(VisitLimits, AHostIsItsSchemeNameAndPortAsAVisitFetchesThem)
{
    const struct {
        const char* a;
        const char* b;
        bool same;
    } cases[] = {
        {"http://example.test/a", "http://example.test/b?x=1", true},
        {"HTTP://Example.TEST/a", "http://example.test/", true},
        {"http://example.test/", "http://example.test:80/", true},
        {"example.test/a", "http://example.test/b", true},
        {"https://example.test/", "https://example.test:443/", true},
        {"http://user:secret@example.test/", "http://example.test/", true},
        {"http://example.test/", "https://example.test/", false},
        {"http://example.test/", "http://example.test:8080/", false},
        {"http://example.test/", "http://www.example.test/", false},
        {"http://127.0.0.1/", "http://127.0.0.2/", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        EXPECT_EQ(VisitHost(c.a) == VisitHost(c.b), c.same);
    }
}

TEST(VisitLimits, EachHostHasItsOwnShareOfTheVisitsAtOnce)
{
    VisitLimits limits;
    const QString host = VisitHost("http://example.test/");
    const QString other = VisitHost("http://other.test/");
    for (int i = 0; i < VisitLimits::kPerHost; ++i) {
        ASSERT_TRUE(limits.MayStart(host));
        limits.Started(host);
    }
    EXPECT_FALSE(limits.MayStart(host));
    EXPECT_TRUE(limits.MayStart(other));
    limits.Ended(host);
    EXPECT_TRUE(limits.MayStart(host));

    // In all: once full, no host may start, until one visit ends.
    for (int i = limits.UnderWay(); i < VisitLimits::kInAll; ++i)
        limits.Started(VisitHost(QStringLiteral("http://site%1.test/").arg(i)));
    EXPECT_FALSE(limits.AnyMayStart());
    EXPECT_FALSE(limits.MayStart(VisitHost("http://new.test/")));
    limits.Ended(host);
    EXPECT_TRUE(limits.MayStart(VisitHost("http://new.test/")));
}

} // namespace
