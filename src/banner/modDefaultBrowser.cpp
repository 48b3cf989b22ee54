#include "banner/modDefaultBrowser.h"

namespace modDefaultBrowser {

QString GetDefaultBrowser()
{
    return {};
}

} // namespace modDefaultBrowser
