#include "platform/ShutdownSignals.h"

namespace platform {

// Windows has no such signals for a windowed program: the end of the session
// (WM_ENDSESSION) reaches it as the application's aboutToQuit, which ends it as
// "Shut Down" does.
ShutdownSignals::ShutdownSignals(QObject* parent)
    : QObject(parent)
{
}

ShutdownSignals::~ShutdownSignals() = default;

} // namespace platform
