#pragma once

#include <QString>
#include <QStringList>

class QTextStream;

// What the command line may ask for instead of the tray program: the help, or
// the statistics report, each written to standard output with no display.
// Anything else starts the program as before.
bool AsksForCommand(const QStringList& arguments);

// Runs the command the arguments (without the program's name) ask for and
// returns the exit status: 0 done, 1 no statistics to report or a read that
// failed, 2 a usage error. The report lists the jobs in the order of the job
// file at jobFilePath, which it only reads.
int RunCommand(const QStringList& arguments, const QString& statsPath, const QString& jobFilePath, qint64 nowMs,
               QTextStream& out, QTextStream& err);

QString CommandLineHelp();
