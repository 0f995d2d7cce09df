/*
 * Writes the configuration a test program reads, all below one temporary directory that goes away
 * with the WorkDir. The constructor creates the engine's folder first, because WriteFile doesn't
 * create directories. Each writer replaces its whole file, so a second call discards the first
 * call's keys.
 */
#include "tests/support/WorkDir.h"

#include <sys/stat.h>

#include <filesystem>

namespace testsupport {

void WriteHalvorenIni(const std::string& dir, const HalvorenSettings& s) {
  std::string text = "[BDados]\r\n";
  for (const auto& [key, value] : {std::pair<const char*, const std::string&>{"Tipo", s.tipo},
                                   {"SenhaBD", s.senhaBd},
                                   {"UsuarioBD", s.usuarioBd},
                                   {"Caminho", s.caminho}})
    if (!value.empty()) text += std::string(key) + "=" + value + "\r\n";
  WriteFile(dir + "/Halvoren.ini", text);
}

WorkDir::WorkDir() { std::filesystem::create_directories(ConfigHome() + "/ajustar-cgc"); }

void WorkDir::WriteSettings(const HalvorenSettings& settings) const {
  WriteHalvorenIni(dir(), settings);
}

void WorkDir::WriteAliases(const std::string& text) const {
  WriteFile(ConfigHome() + "/ajustar-cgc/aliases.ini", text);
}

void WorkDir::WritePasswords(const std::vector<std::pair<std::string, std::string>>& keys,
                             int mode) const {
  const std::string path = ConfigHome() + "/ajustar-cgc/senhas.ini";
  std::string text = "[Senhas]\n";
  for (const auto& [key, password] : keys) text += key + "=" + password + "\n";
  WriteFile(path, text);
  // Set after writing, so the mode is exactly the one asked for, whatever the umask.
  chmod(path.c_str(), static_cast<mode_t>(mode));
}

}  // namespace testsupport
