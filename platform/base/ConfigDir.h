#pragma once
// Where the engine's own configuration lives: the alias file and the
// passwords file. The user's folder is searched before the system's.

#include <string>

namespace platform {

// $XDG_CONFIG_HOME/ajustar-cgc, or ~/.config/ajustar-cgc.
std::string UserConfigDir();
// /etc/ajustar-cgc; AJUSTAR_CGC_SYSCONFDIR moves it (for installs under a prefix, and tests).
std::string SystemConfigDir();

}  // namespace platform
