// Built in the sanitizer build only. Leaks one block from a slot that a
// QTimer's timeout calls and one from a slot reached through a queued
// connection, as the program's own code could, with Qt's event delivery and
// GLib's main loop below them on the stack, then ends normally: LeakSanitizer's
// check at exit must report both under the run's suppressions.
#include <QGuiApplication>
#include <QTimer>

namespace {

void* volatile lastBlock = nullptr;

[[gnu::noinline]] void LeakFromTimerSlot()
{
    lastBlock = new char[48];
    lastBlock = nullptr;
}

[[gnu::noinline]] void LeakFromQueuedSlot()
{
    lastBlock = new char[56];
    lastBlock = nullptr;
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &app, &LeakFromTimerSlot);
    QObject::connect(&timer, &QTimer::timeout, &app, [] {
        LeakFromQueuedSlot();
        QCoreApplication::quit();
    }, Qt::QueuedConnection);
    timer.start(0);
    return app.exec();
}
