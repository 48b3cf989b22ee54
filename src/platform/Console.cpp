#include "platform/Console.h"

namespace platform {

// A Linux program writes to the terminal it was started from as it is.
void AttachToConsole()
{
}

} // namespace platform
