/*
 * Maps one generator draw to a minute count: bounds 5 and 30 with 0.5 give 18.
 */
#include "scheduler/RandomInterval.h"

#include "platform/Services.h"

#include <cmath>

qint32 RandomInterval(qint16 lower, qint16 upper, RandomSource& random)
{
    const qint32 span = qint32{upper} - qint32{lower} + 1;
    const double r = random.Next();
    return static_cast<qint32>(std::floor(r * span)) + lower;
}
