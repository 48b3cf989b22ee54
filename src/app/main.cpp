#include "app/CommandLine.h"
#include "app/frmMain.h"
#include "desktop/ProgramIcon.h"
#include "platform/Console.h"
#include "platform/ShutdownSignals.h"

#include "Version.h"

#include <QApplication>
#include <QTextStream>

#include <clocale>
#include <cstdlib>

int main(int argc, char* argv[])
{
    // The help and the statistics report need no display, no tray and no lock:
    // they run beside a copy of Tolvar that runs already.
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    if (AsksForCommand(arguments)) {
        QCoreApplication app(argc, argv);
        platform::AttachToConsole();
        QTextStream out(stdout);
        QTextStream err(stderr);
        const AppContext context = AppContext::ForThisProgram();
        return RunCommand(arguments, context.StatsFilePath(), context.JobFilePath(), QDateTime::currentMSecsSinceEpoch(),
                          out, err);
    }

#ifndef Q_OS_WIN
    // A machine without a display runs on the offscreen platform.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
#endif

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tolvar"));
    QApplication::setWindowIcon(ProgramIcon());
    // Lets the desktop match the windows to the launcher and its icon.
    QApplication::setDesktopFileName(QStringLiteral(TOLVAR_APP_ID));
    QApplication::setQuitOnLastWindowClosed(false);
    std::setlocale(LC_ALL, ""); // the user's date and time formats for the log

    frmMain window(AppContext::ForThisProgram());

    // The end of the session, or a signal, ends the program as "Shut Down" does.
    // The session manager's quit request reaches the program as a quit of the
    // application; after "Shut Down" the sequence has run already and this does nothing.
    // A signal that comes during start-up waits for the event loop, or runs inside
    // a message box that start-up shows; the program then ends once start-up returns.
    platform::ShutdownSignals shutdownSignals;
    const auto endSession = [&window] { window.ShutDown(ShutdownOrigin::System); };
    QObject::connect(&shutdownSignals, &platform::ShutdownSignals::Requested, &window, endSession);
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &window, endSession);

    if (!window.Form_Load() || window.IsUnloaded())
        return EXIT_SUCCESS;
    return app.exec();
}
