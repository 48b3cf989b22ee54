#pragma once

namespace platform {

// Lets a program built for the window system write to the console it was
// started from (Windows gives such a program none of its own); output sent to
// a file or a pipe goes there as it is. Does nothing elsewhere.
void AttachToConsole();

} // namespace platform
