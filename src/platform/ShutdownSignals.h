#pragma once

#include <QObject>

class QSocketNotifier;

namespace platform {

// Turns SIGTERM, SIGINT and SIGHUP (on Windows, the end of the session) into a
// Qt signal delivered by the event loop, so that the end of the session runs
// the normal shutdown sequence.
class ShutdownSignals final : public QObject {
    Q_OBJECT

public:
    explicit ShutdownSignals(QObject* parent = nullptr);
    ~ShutdownSignals() override;

signals:
    void Requested();

private:
#ifdef Q_OS_WIN
    void* sessionWindow_ = nullptr; // HWND
#else
    QSocketNotifier* notifier_ = nullptr;
#endif
};

} // namespace platform
