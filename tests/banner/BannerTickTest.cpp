#include "app/frmMain.h"
#include "support/Fakes.h"
#include "support/LoopbackHttpServer.h"
#include "support/TempHome.h"
#include "support/TestContext.h"

#include <gtest/gtest.h>

namespace {

// The minute tick refreshes the banner once every 1440 ticks that find a job in
// the table; ticks with an empty table do not count.
class BannerTick : public ::testing::Test {
protected:
    BannerTick()
    {
        server.Answer(kEndpoint, 200, "OK", "0\n1\n2\n3\n" + server.Url("/missing.gif").toUtf8() + "###http://127.0.0.1/\n");
        context = TestContext(home.ProgramPath(), clock, random);
        context.adHost = "127.0.0.1:" + QString::number(server.Port());
        window = std::make_unique<frmMain>(context);
    }

    void Tick(int times)
    {
        for (int i = 0; i < times; ++i)
            window->Timer1_Timer();
    }

    qsizetype Refreshes() const
    {
        qsizetype count = 0;
        for (const LoopbackHttpServer::Request& request : server.Requests())
            count += request.target == kEndpoint;
        return count;
    }

    static constexpr const char* kEndpoint = "/tolvar/ads/Ads.php";
    TempHome home;
    LoopbackHttpServer server;
    FixedClock clock;
    ScriptedRandom random;
    AppContext context;
    std::unique_ptr<frmMain> window;
};

TEST_F(BannerTick, AnEmptyTableNeverRefreshes)
{
    Tick(2 * 1440);
    EXPECT_EQ(Refreshes(), 0);
    EXPECT_EQ(window->iAdTicks, 0);
}

TEST_F(BannerTick, RefreshesOnThe1440thGatedTickAndEvery1440After)
{
    // A disabled job opens the gate and is never visited.
    Job& job = window->Jobs.SlotForNewJob();
    job = Job{QStringLiteral("http://127.0.0.1/job"), false, 5, 10, 7, true};

    const std::vector<std::tuple<int, qsizetype, qint16>> steps = {
        // ticks so far, refreshes, iAdTicks
        {1439, 0, 1439},
        {1440, 1, 0},
        {1441, 1, 1},
        {2879, 1, 1439},
        {2880, 2, 0},
    };
    int ticks = 0;
    for (const auto& [until, refreshes, adTicks] : steps) {
        Tick(until - ticks);
        ticks = until;
        EXPECT_EQ(Refreshes(), refreshes) << "after " << ticks << " ticks";
        EXPECT_EQ(window->iAdTicks, adTicks) << "after " << ticks << " ticks";
    }
}

} // namespace
