#pragma once

#include "platform/Services.h"

#include <QList>

// A clock that stands still until a test moves it.
class FixedClock final : public Clock {
public:
    explicit FixedClock(QDateTime now = QDateTime(QDate(2026, 3, 14), QTime(9, 26, 53)))
        : now_(std::move(now))
    {
    }
    QDateTime Now() const override { return now_; }
    void Set(const QDateTime& now) { now_ = now; }

private:
    QDateTime now_;
};

// A random source that gives the scripted numbers in turn, then repeats the last.
class ScriptedRandom final : public RandomSource {
public:
    explicit ScriptedRandom(QList<float> numbers = {0.5f})
        : numbers_(std::move(numbers))
    {
    }
    void Seed(quint32 seed) override { seed_ = seed; }
    float Next() override { return next_ < numbers_.size() ? numbers_[next_++] : numbers_.last(); }
    quint32 LastSeed() const { return seed_; }

private:
    QList<float> numbers_;
    qsizetype next_ = 0;
    quint32 seed_ = 0;
};
