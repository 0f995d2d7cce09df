/*
 * Locates the settings file and reads its connection keys as plain strings. The search yields a
 * path even when no file exists, and the defaults given to each read then supply the values.
 * Nothing is cached, so each call without arguments searches the current working directory again.
 */
#include "connection/ConnectionSettings.h"

#include <dirent.h>
#include <unistd.h>

#include <memory>

#include "platform/base/TStrings.h"
#include "platform/ini/TIniFile.h"

namespace {
constexpr const char* kSettingsFileName = "Halvoren.ini";
}  // namespace

std::string FindSettingsFile(const std::string& directory) {
  const std::string exact = directory + "/" + kSettingsFileName;
  if (access(exact.c_str(), F_OK) == 0) return exact;
  // Closes the directory on every return below; a null handle is never passed to closedir.
  std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(directory.c_str()), closedir);
  if (!dir) return exact;
  std::string best;
  while (const dirent* entry = readdir(dir.get())) {
    const std::string name = entry->d_name;
    // Of several matches, the first in byte order, so the choice doesn't depend on the directory's order.
    if (platform::EqualsIgnoreCase(name, kSettingsFileName) && (best.empty() || name < best))
      best = name;
  }
  return best.empty() ? exact : directory + "/" + best;
}

ConnectionSettings ReadConnectionSettings(const std::string& fileName) {
  const platform::TIniFile ini(fileName);
  ConnectionSettings settings;
  settings.Tipo = ini.ReadString("BDados", "Tipo", "Standard");
  // The byte E3 is "ã" in Windows-1252, one byte rather than the two of UTF-8.
  settings.SenhaBD = ini.ReadString("BDados", "SenhaBD", "N\xE3o");
  settings.UsuarioBD = ini.ReadString("BDados", "UsuarioBD", "sa");
  settings.Caminho = ini.ReadString("BDados", "Caminho", "C:\\Sistemas\\Dados");
  return settings;
}

std::string SettingsFilePath() { return FindSettingsFile("."); }

ConnectionSettings ReadConnectionSettings() { return ReadConnectionSettings(SettingsFilePath()); }
