#pragma once

#include <QString>

#include <functional>

namespace platform {

// A modal message box: the text, an OK button alone, no icon, the caption "Tolvar".
// On the offscreen platform, where nobody could answer it, the text goes to
// standard error and the call returns as if OK had been pressed.
void ShowMessage(const QString& text);

// A modal question with Yes and No, no icon, the caption "Tolvar"; true for
// Yes. On the offscreen platform the text goes to standard error and the
// answer is No, which changes nothing.
bool AskYesNo(const QString& text);

// Writes a message to standard error, for a moment when no box can be answered.
void WriteToStandardError(const QString& text);

// Tests replace the box with a sink that records each text; an empty function
// restores the box. Returns the previous sink.
using MessageSink = std::function<void(const QString&)>;
MessageSink SetMessageSink(MessageSink sink);

// Tests answer questions with a sink that records each text and gives the
// answer; an empty function restores the box. Returns the previous sink.
using QuestionSink = std::function<bool(const QString&)>;
QuestionSink SetQuestionSink(QuestionSink sink);

} // namespace platform
