#pragma once

#include "jobs/Job.h"

#include <QString>
#include <QStringView>

// The countdown readout of a job's minutes left: "<no intervals set>" for 0,
// otherwise MinutesReadout.
QString CountdownReadout(qint16 random);

// The signed number of minutes followed by " Min", 0 included; Save Changes
// shows a fresh draw this way.
QString MinutesReadout(qint16 minutes);

// Whether a job's row shows under the job list's filter: its address holds the
// text (in any letter case), and with failingOnly its last visit failed.
bool ShowsInFilter(const Job& job, QStringView text, bool failingOnly);

// How many rows the filter shows: "1,000 jobs" while it shows all of them,
// "12 of 1,000 jobs" otherwise, with the locale's thousands separators.
QString FilterCount(int shown, int total);
