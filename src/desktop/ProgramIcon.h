#pragma once

#include "jobs/Job.h"

#include <QIcon>

// The program's icon in the sizes that windows and notification areas use.
QIcon ProgramIcon();

// The program's icon with a small warning mark at its lower right: some job fails.
QIcon TroubleIcon();

// A job's state before its URL in the job list. Every state has an icon of the
// same size, a blank one for "not visited yet", so every URL starts at the same x.
// The icon theme's icons where it has them, else our own.
QIcon JobStateIcon(JobHealth::State state);
