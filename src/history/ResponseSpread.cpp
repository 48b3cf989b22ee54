/*
 * Counts response times in logarithmic buckets and estimates percentiles from the counts. Add and
 * AddBytes raise a bucket and the total together, and Percentile relies on the two agreeing.
 * Because the bucket edges are fixed, spreads merge by plain addition, and the stored bytes need
 * only indexes and counts.
 */
#include "history/ResponseSpread.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kGrowth = 1.15;

// Bucket i >= 1 holds [kGrowth^(i-1), kGrowth^i) ms.
double LowerEdge(int bucket)
{
    return bucket == 0 ? 0.0 : std::pow(kGrowth, bucket - 1);
}

} // namespace

int ResponseSpread::BucketOf(qint64 ms)
{
    if (ms < 1)
        return 0;
    // The small addend keeps a time on a bucket's lower edge from rounding into the bucket below.
    // For 100 ms the quotient is about 32.95, which gives bucket 33.
    const int bucket = 1 + static_cast<int>(std::floor(std::log(static_cast<double>(ms)) / std::log(kGrowth) + 1e-9));
    return std::min(bucket, kBuckets - 1);
}

void ResponseSpread::Add(qint64 ms, quint32 count)
{
    counts[BucketOf(ms)] += count;
    total += count;
}

void ResponseSpread::Merge(const ResponseSpread& other)
{
    for (int i = 0; i < kBuckets; ++i)
        counts[i] += other.counts[i];
    total += other.total;
}

qint64 ResponseSpread::Percentile(double p, qint64 lowest, qint64 highest) const
{
    if (total == 0)
        return 0;
    // Ranks count from 1: p = 0.95 of 10 times asks for the 10th.
    const auto rank = static_cast<quint64>(std::max(1.0, std::ceil(p * static_cast<double>(total))));
    quint64 seen = 0;
    int bucket = 0;
    for (; bucket < kBuckets - 1; ++bucket) {
        seen += counts[bucket];
        if (seen >= rank)
            break;
    }
    // The geometric middle of the bucket is within half a bucket's ratio of any time in it.
    const double middle = bucket == 0 ? 0.0 : std::sqrt(LowerEdge(bucket) * LowerEdge(bucket + 1));
    // The inner max keeps the bounds in order, which std::clamp requires.
    return std::clamp(static_cast<qint64>(std::llround(middle)), lowest, std::max(lowest, highest));
}

QByteArray ResponseSpread::ToBytes() const
{
    QByteArray bytes;
    for (int i = 0; i < kBuckets; ++i) {
        if (counts[i] == 0)
            continue;
        bytes.append(static_cast<char>(i));
        // Seven bits a byte, lowest first, the high bit marking that more follow: 300 becomes AC
        // 02.
        for (quint32 n = counts[i];; n >>= 7) {
            if (n < 0x80) {
                bytes.append(static_cast<char>(n));
                break;
            }
            bytes.append(static_cast<char>((n & 0x7f) | 0x80));
        }
    }
    return bytes;
}

ResponseSpread ResponseSpread::FromBytes(const QByteArray& bytes)
{
    ResponseSpread spread;
    spread.AddBytes(bytes.constData(), bytes.size());
    return spread;
}

void ResponseSpread::AddBytes(const char* bytes, qsizetype size)
{
    for (qsizetype at = 0; at < size;) {
        const int bucket = static_cast<unsigned char>(bytes[at++]);
        quint32 count = 0;
        for (int shift = 0; at < size && shift < 32; shift += 7) {
            const auto byte = static_cast<unsigned char>(bytes[at++]);
            count |= static_cast<quint32>(byte & 0x7f) << shift;
            if (!(byte & 0x80))
                break;
        }
        // An index out of range is dropped only after its count was read, so the next pair still
        // starts at the right byte.
        if (bucket < kBuckets) {
            counts[bucket] += count;
            total += count;
        }
    }
}
