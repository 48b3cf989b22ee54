#pragma once

#include <QString>

// The two fixed texts of the Help and About menu items: lines joined by CR LF,
// with no line break after the last line.
QString HelpText();
QString AboutText();
