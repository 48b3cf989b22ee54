/*
 * Derives the program's file paths from the two program paths held in the context, and builds that
 * context for the running executable. Paths are worked out anew on each call, so none goes stale
 * when a field changes.
 */
#include "app/AppContext.h"

#include "platform/DataFolders.h"

#include "Version.h"

#include <QCoreApplication>
#include <QFileInfo>

QString AppContext::BaseName() const
{
    // Drops only the last suffix: "a.b.exe" gives "a.b".
    return QFileInfo(programPath).completeBaseName();
}

QString AppContext::JobFilePath() const
{
    return platform::DataFoldersFor(programPath, installedProgramPath).jobs + QStringLiteral("/tvJobs.dat");
}

QString AppContext::JobFilePathForSaving() const
{
    const QString path = JobFilePath();
    platform::MakePrivateFolder(QFileInfo(path).path());
    return path;
}

QString AppContext::HistoryFilePath() const
{
    return platform::DataFoldersFor(programPath, installedProgramPath).history + QStringLiteral("/tolvar.log");
}

QString AppContext::StatsFilePath() const
{
    return platform::DataFoldersFor(programPath, installedProgramPath).history + QStringLiteral("/tolvar.db");
}

QString AppContext::TempImagePath() const
{
    const QString folder = platform::DataFoldersFor(programPath, installedProgramPath).temporary;
    platform::MakePrivateFolder(folder);
    return folder + QStringLiteral("/temp.gif");
}

AppContext AppContext::ForThisProgram()
{
    // Static, because the returned context keeps bare pointers to both.
    static SystemClock clock;
    static MersenneRandom random;
    AppContext context;
    // Needs the QCoreApplication object to exist already.
    context.programPath = QCoreApplication::applicationFilePath();
    context.installedProgramPath = QStringLiteral(TOLVAR_INSTALLED_PROGRAM);
    context.clock = &clock;
    context.random = &random;
    // Tests for set, not for non-empty: a variable set to nothing yields an empty host, hence no
    // banner, instead of the default.
    context.adHost = qEnvironmentVariableIsSet("TOLVAR_AD_HOST")
        ? qEnvironmentVariable("TOLVAR_AD_HOST")
        : QStringLiteral(TOLVAR_DEFAULT_AD_HOST);
    return context;
}
