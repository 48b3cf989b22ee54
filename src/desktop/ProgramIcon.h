#pragma once

#include <QIcon>

// The program's icon in the sizes that windows and notification areas use.
QIcon ProgramIcon();
