#include "app/frmMain.h"

#include "scheduler/RandomInterval.h"

void frmMain::SetUpScheduler() {}

qint32 frmMain::RandomInterval(qint16 lower, qint16 upper)
{
    return ::RandomInterval(lower, upper, *context.random);
}

void frmMain::Timer1_Timer() {}
