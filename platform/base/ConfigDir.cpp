/*
 * Builds configuration folder paths from the environment, with fixed fallbacks; nothing here
 * checks that a folder exists or creates it.
 */
#include "platform/base/ConfigDir.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace platform {

std::string UserConfigDir() {
  // A relative XDG_CONFIG_HOME is ignored, so the result doesn't depend on the working directory.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && xdg[0] == '/')
    return std::string(xdg) + "/ajustar-cgc";
  std::string home;
  if (const char* h = std::getenv("HOME"); h != nullptr && h[0] != '\0') home = h;
  else if (const passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_dir != nullptr) home = pw->pw_dir;
  return home + "/.config/ajustar-cgc";
}

std::string SystemConfigDir() {
  if (const char* dir = std::getenv("AJUSTAR_CGC_SYSCONFDIR"); dir != nullptr && dir[0] != '\0')
    return dir;
  return "/etc/ajustar-cgc";
}

}  // namespace platform
