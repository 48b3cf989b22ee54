#pragma once

#include "platform/Services.h"

#include <QList>

#include <utility>

// A clock that shows the time it is set to.
class FixedClock final : public Clock {
public:
    explicit FixedClock(QDateTime now = QDateTime(QDate(2026, 12, 16), QTime(14, 30, 5)))
        : now_(std::move(now))
    {
    }
    QDateTime Now() const override { return now_; }
    void Set(QDateTime now) { now_ = std::move(now); }

private:
    QDateTime now_;
};

// A random source that gives its numbers in turn, over and over; Seed is recorded.
class ScriptedRandom final : public RandomSource {
public:
    explicit ScriptedRandom(QList<float> numbers = {0.0f}) : numbers_(std::move(numbers)) {}
    void Seed(quint32 seed) override { seeds.push_back(seed); }
    float Next() override { return numbers_[next_++ % numbers_.size()]; }

    QList<quint32> seeds;

private:
    QList<float> numbers_;
    qsizetype next_ = 0;
};
