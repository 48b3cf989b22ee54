#pragma once

#include <QString>

class frmMain;
class frmStats;

// The statistics in the program (the job health monitor records the visits):
// the job list's menu gets "Statistics...", which a
// double-click on a row also does; and a row's tooltip adds the job's uptime
// of the last 24 hours.
void SetUpStatistics(frmMain& form);

// Opens the statistics window of the job in the row, or brings its open one to
// the front. Null for a row without a job.
frmStats* OpenStatistics(frmMain& form, int row);

// "Uptime, last 24 hours: 99.95 % of 288 visits" for the job in the row.
QString UptimeTip(const frmMain& form, int row);
