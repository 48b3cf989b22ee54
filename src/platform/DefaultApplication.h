#pragma once

#include <QString>

namespace platform {

// The desktop's default application for a URI scheme ("http") or a content type
// ("text/html"), as the absolute path of its executable found through the PATH;
// empty when there is none or its executable cannot be found.
QString DefaultApplicationForScheme(const QString& scheme);
QString DefaultApplicationForType(const QString& contentType);

} // namespace platform
