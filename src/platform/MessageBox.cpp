/*
 * Shows messages and yes/no questions by one of three routes, tried in order: an installed sink,
 * standard error on the offscreen platform, a modal QMessageBox. The two sinks are process-wide
 * and separate, so replacing one leaves the other as it was.
 */
#include "platform/MessageBox.h"

#include <QGuiApplication>
#include <QMessageBox>

#include <cstdio>

namespace platform {
namespace {

// A function-local static is built at its first use, so a sink can be set whatever the order of
// static initialisation.
MessageSink& Sink()
{
    static MessageSink sink;
    return sink;
}

QuestionSink& Questions()
{
    static QuestionSink sink;
    return sink;
}

} // namespace

void WriteToStandardError(const QString& text)
{
    std::fprintf(stderr, "Tolvar: %s\n", qUtf8Printable(text));
    std::fflush(stderr);
}

void ShowMessage(const QString& text)
{
    if (Sink()) {
        Sink()(text);
        return;
    }
    if (QGuiApplication::platformName() == QLatin1String("offscreen")) {
        WriteToStandardError(text);
        return;
    }
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Tolvar"), text, QMessageBox::Ok);
    box.exec();
}

bool AskYesNo(const QString& text)
{
    if (Questions())
        return Questions()(text);
    if (QGuiApplication::platformName() == QLatin1String("offscreen")) {
        WriteToStandardError(text);
        return false;
    }
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Tolvar"), text, QMessageBox::Yes | QMessageBox::No);
    // Enter alone answers No; any result but Yes gives false.
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

MessageSink SetMessageSink(MessageSink sink)
{
    return std::exchange(Sink(), std::move(sink));
}

QuestionSink SetQuestionSink(QuestionSink sink)
{
    return std::exchange(Questions(), std::move(sink));
}

} // namespace platform
