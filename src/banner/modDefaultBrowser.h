#pragma once

#include <QString>

namespace modDefaultBrowser {

// The desktop's default web browser as an executable path; empty when there is none.
QString GetDefaultBrowser();

} // namespace modDefaultBrowser
