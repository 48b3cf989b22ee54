#pragma once

#include <optional>

namespace platform {

// Whether the desktop has a notification area (an XEmbed tray or a
// StatusNotifier host) that can show the program's icon right now.
bool IsTrayHostAvailable();

// Tests on a platform without a notification area pretend that one is there
// (true) or not (false); std::nullopt gives the real answer again. Returns the
// previous setting.
std::optional<bool> SetTrayHostOverride(std::optional<bool> available);

} // namespace platform
