#pragma once

#include <QDateTime>

#include <memory>
#include <random>

// Time and chance come in from outside, so a test can run a day of ticks in
// milliseconds and repeat a draw exactly.

class Clock {
public:
    virtual ~Clock() = default;
    virtual QDateTime Now() const = 0;
};

class RandomSource {
public:
    virtual ~RandomSource() = default;
    // Re-seeds the generator; the program does this once, at start-up.
    virtual void Seed(quint32 seed) = 0;
    // The next number, uniform in [0, 1).
    virtual float Next() = 0;
};

class SystemClock final : public Clock {
public:
    QDateTime Now() const override { return QDateTime::currentDateTime(); }
};

class MersenneRandom final : public RandomSource {
public:
    void Seed(quint32 seed) override { engine_.seed(seed); }
    float Next() override { return std::generate_canonical<float, 24>(engine_); }

private:
    std::mt19937 engine_;
};
