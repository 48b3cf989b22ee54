#include "scheduler/RandomInterval.h"

#include "support/Fakes.h"

#include <gtest/gtest.h>

#include <map>

namespace {

constexpr float kJustBelowOne = 0.99999994f; // the largest float below 1

TEST(RandomInterval, IsFloorOfRTimesSpanPlusLower)
{
    const struct {
        qint16 lower, upper;
        float r;
        qint32 expected;
    } cases[] = {
        {5, 5, 0.0f, 5},
        {5, 5, kJustBelowOne, 5},
        {0, 0, 0.7f, 0},
        {1, 10, 0.0f, 1},
        {1, 10, 0.5f, 6},
        {1, 10, kJustBelowOne, 10},
        // lower > upper, from a hand-edited file: upper + 1 to lower, lower only for r = 0
        {10, 5, 0.0f, 10},
        {10, 5, 0.1f, 9},
        {10, 5, kJustBelowOne, 6},
        // spans that leave 16 bits
        {0, 32767, 0.0f, 0},
        {0, 32767, kJustBelowOne, 32767},
        {-32768, 32767, 0.0f, -32768},
        {-32768, 32767, kJustBelowOne, 32767},
        {32767, -32768, 0.5f, 0},
        {32767, -32768, kJustBelowOne, -32767},
    };
    for (const auto& c : cases) {
        ScriptedRandom random({c.r});
        EXPECT_EQ(RandomInterval(c.lower, c.upper, random), c.expected)
            << c.lower << ".." << c.upper << " r=" << c.r;
    }
}

TEST(RandomInterval, DrawsEveryValueBetweenTheBoundsAboutEqually)
{
    MersenneRandom random;
    random.Seed(20261216);
    std::map<qint32, int> counts;
    constexpr int kDraws = 100000;
    for (int i = 0; i < kDraws; ++i)
        ++counts[RandomInterval(1, 10, random)];
    ASSERT_EQ(counts.size(), 10u);
    EXPECT_EQ(counts.begin()->first, 1);
    EXPECT_EQ(counts.rbegin()->first, 10);
    for (const auto& [value, count] : counts)
        EXPECT_NEAR(count, kDraws / 10, kDraws / 10 / 20) << value;
}

TEST(RandomInterval, WidestSpanStaysWithinItsBounds)
{
    MersenneRandom random;
    random.Seed(7);
    qint32 lowest = 32767, highest = 0;
    for (int i = 0; i < 200000; ++i) {
        const qint32 value = RandomInterval(0, 32767, random);
        lowest = std::min(lowest, value);
        highest = std::max(highest, value);
    }
    EXPECT_GE(lowest, 0);
    EXPECT_LE(highest, 32767);
    EXPECT_LT(lowest, 100);
    EXPECT_GT(highest, 32667);
}

} // namespace
