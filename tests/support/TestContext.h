#pragma once

#include "app/AppContext.h"

// The context of a program at programPath (normally inside a TempHome), with a
// fake clock and random source in place of the real ones.
inline AppContext TestContext(const QString& programPath, Clock& clock, RandomSource& random)
{
    AppContext context;
    context.programPath = programPath;
    context.clock = &clock;
    context.random = &random;
    return context;
}
