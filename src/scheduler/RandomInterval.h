#pragma once

#include <QtGlobal>

class RandomSource;

// A whole number of minutes drawn uniformly between the two bounds:
// floor(r * d) + lower, with r the next number of the generator in [0, 1) and
// d = upper - lower + 1 computed in 32 bits, so no pair of 16-bit bounds
// overflows. For lower <= upper the result lies between the bounds; for
// lower > upper (a hand-edited job file) it lies between upper + 1 and lower.
qint32 RandomInterval(qint16 lower, qint16 upper, RandomSource& random);
