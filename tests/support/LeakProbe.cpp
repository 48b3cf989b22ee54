// Built in the sanitizer build only. It leaks one block from a function that
// Qt's event loop calls, as a slot of the program would, then has
// LeakSanitizer look for leaks under the options and suppressions of the run.
// The report must name LeakFromEventLoop: the suppressions of libraries do not
// hide a leak in our own code, even with Qt's frames below it.
#include <QCoreApplication>
#include <QTimer>

#include <sanitizer/lsan_interface.h>

#include <unistd.h>

namespace {

void* volatile lastBlock = nullptr;

[[gnu::noinline]] void LeakFromEventLoop()
{
    lastBlock = new char[48];
    lastBlock = nullptr;
}

} // namespace

int main(int argc, char** argv)
{
    {
        QCoreApplication app(argc, argv);
        QTimer::singleShot(0, &app, [] {
            LeakFromEventLoop();
            QCoreApplication::quit();
        });
        app.exec();
    }
    __lsan_do_recoverable_leak_check();
    // Ends without the check at exit, which would report the leak again and abort.
    _exit(0);
}
