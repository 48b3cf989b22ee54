/*
 * Asks for the application registered for http links first, and falls back to text/html's when
 * that is empty.
 */
#include "banner/modDefaultBrowser.h"

#include "platform/DefaultApplication.h"

namespace modDefaultBrowser {

QString GetDefaultBrowser()
{
    const QString browser = platform::DefaultApplicationForScheme(QStringLiteral("http"));
    return browser.isEmpty() ? platform::DefaultApplicationForType(QStringLiteral("text/html")) : browser;
}

} // namespace modDefaultBrowser
