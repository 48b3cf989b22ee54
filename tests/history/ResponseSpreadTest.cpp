#include "history/ResponseSpread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace {

qint64 ExactPercentile(std::vector<qint64> times, double p)
{
    std::sort(times.begin(), times.end());
    const auto rank = static_cast<size_t>(std::max(1.0, std::ceil(p * static_cast<double>(times.size()))));
    return times[rank - 1];
}

struct SpreadCase {
    const char* name;
    std::vector<qint64> times;
};

std::vector<qint64> Drawn(int count, auto distribution)
{
    std::mt19937 engine(7);
    std::vector<qint64> times;
    for (int i = 0; i < count; ++i)
        times.push_back(std::max<qint64>(0, std::llround(distribution(engine))));
    return times;
}

TEST(ResponseSpreadTest, PercentilesAreWithinTenPercentAndSurviveTheirBytes)
{
    const SpreadCase cases[] = {
        {"one visit", {143}},
        {"all alike", std::vector<qint64>(50, 20)},
        {"fast local", Drawn(1000, std::uniform_real_distribution<>(1, 12))},
        {"normal", Drawn(5000, std::normal_distribution<>(250, 40))},
        {"long tail", Drawn(5000, std::lognormal_distribution<>(5, 1.2))},
        {"time-outs at 30 s", [] {
             std::vector<qint64> times(90, 80);
             times.insert(times.end(), 10, 30000);
             return times;
         }()},
    };
    for (const SpreadCase& c : cases) {
        ResponseSpread spread;
        for (qint64 ms : c.times)
            spread.Add(ms);
        const auto [lowest, highest] = std::minmax_element(c.times.begin(), c.times.end());
        const ResponseSpread read = ResponseSpread::FromBytes(spread.ToBytes());
        EXPECT_EQ(read, spread) << c.name;
        for (double p : {0.5, 0.95}) {
            const qint64 exact = ExactPercentile(c.times, p);
            const qint64 estimate = read.Percentile(p, *lowest, *highest);
            EXPECT_LE(std::abs(estimate - exact), std::max<qint64>(1, exact / 10))
                << c.name << " p" << p * 100 << ": " << estimate << " for " << exact;
        }
    }
}

TEST(ResponseSpreadTest, MergingIsAddingAndBadBytesAreSkipped)
{
    ResponseSpread a, b, both;
    for (qint64 ms : {3, 40, 500}) {
        a.Add(ms);
        both.Add(ms);
    }
    for (qint64 ms : {40, 9000}) {
        b.Add(ms);
        both.Add(ms);
    }
    a.Merge(b);
    EXPECT_EQ(a, both);
    EXPECT_EQ(ResponseSpread().Percentile(0.95), 0);
    EXPECT_EQ(ResponseSpread::FromBytes(QByteArray("\xff\x01\x05", 3)).Count(), 0u) << "a bucket past the scale";
    EXPECT_EQ(ResponseSpread::FromBytes(QByteArray("\x05", 1)).Count(), 0u) << "a count cut short";
}

} // namespace
