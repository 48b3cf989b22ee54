#pragma once

#include <QString>

#include <functional>

namespace platform {

// A modal message box: the text, an OK button alone, no icon, the caption "Tolvar".
// On the offscreen platform, where nobody could answer it, the text goes to
// standard error and the call returns as if OK had been pressed.
void ShowMessage(const QString& text);

// Writes a message to standard error, for a moment when no box can be answered.
void WriteToStandardError(const QString& text);

// Tests replace the box with a sink that records each text; an empty function
// restores the box. Returns the previous sink.
using MessageSink = std::function<void(const QString&)>;
MessageSink SetMessageSink(MessageSink sink);

} // namespace platform
