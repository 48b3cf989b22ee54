#include "app/AppContext.h"

#include "Version.h"

#include <QCoreApplication>
#include <QFileInfo>

QString AppContext::ProgramFolder() const
{
    return QFileInfo(programPath).absolutePath();
}

QString AppContext::BaseName() const
{
    return QFileInfo(programPath).completeBaseName();
}

QString AppContext::JobFilePath() const
{
    return ProgramFolder() + QStringLiteral("/tvJobs.dat");
}

AppContext AppContext::ForThisProgram()
{
    static SystemClock clock;
    static MersenneRandom random;
    AppContext context;
    context.programPath = QCoreApplication::applicationFilePath();
    context.clock = &clock;
    context.random = &random;
    context.adHost = qEnvironmentVariableIsSet("TOLVAR_AD_HOST")
        ? qEnvironmentVariable("TOLVAR_AD_HOST")
        : QStringLiteral(TOLVAR_DEFAULT_AD_HOST);
    return context;
}
