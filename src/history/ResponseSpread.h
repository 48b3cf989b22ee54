#pragma once

#include <QByteArray>

#include <array>
#include <cstdint>

// How a set of response times is spread: a count per bucket of a fixed
// logarithmic scale, each bucket 15 % wider than the one before. Any
// percentile read from it lies within about 7 % of the true value, which an
// hour's summary can keep in a few dozen bytes whatever the number of visits.
class ResponseSpread final {
public:
    static constexpr int kBuckets = 96; // bucket 0 holds times under 1 ms; the last, 8 minutes and more

    void Add(qint64 ms, quint32 count = 1);
    void Merge(const ResponseSpread& other);
    quint64 Count() const { return total; }

    // The p-th percentile (0 < p <= 1) by nearest rank: the middle of the bucket
    // that holds it, kept within [lowest, highest] when the caller knows them.
    // 0 when the spread is empty.
    qint64 Percentile(double p, qint64 lowest = 0, qint64 highest = INT64_MAX) const;

    // Compact form for the database: each bucket in use as its index and its
    // count as a variable-length number. FromBytes and AddBytes skip what they
    // cannot read; AddBytes counts a spread in that form in with this one.
    QByteArray ToBytes() const;
    static ResponseSpread FromBytes(const QByteArray& bytes);
    void AddBytes(const char* bytes, qsizetype size);

    static int BucketOf(qint64 ms);

    bool operator==(const ResponseSpread&) const = default;

private:
    std::array<quint32, kBuckets> counts{};
    quint64 total = 0;
};
