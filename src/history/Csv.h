#pragma once

#include <QString>
#include <QStringList>

// One line of comma-separated values as spreadsheets read them: a field with a
// comma, a quote or a line break is quoted, and a field that a spreadsheet would
// take for a formula (it starts with =, +, -, @) starts with an apostrophe, so
// that a URL typed by someone else cannot run as one (and a field that starts
// with an apostrophe gets one more, which the spreadsheet drops again).
QString CsvLine(const QStringList& fields);
