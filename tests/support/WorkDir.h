#pragma once
// Where the program runs in a test: Halvoren.ini in the directory, and the
// engine's configuration folder config/ajustar-cgc (aliases.ini, senhas.ini)
// inside it, which XDG_CONFIG_HOME names for a program started there.

#include <string>
#include <utility>
#include <vector>

#include "tests/support/Child.h"
#include "tests/support/TempDir.h"

namespace testsupport {

// The [BDados] keys of Halvoren.ini; an empty one is left out.
struct HalvorenSettings {
  std::string tipo = {}, caminho = {}, usuarioBd = {}, senhaBd = {};
};

// Halvoren.ini in `dir`, with CRLF line ends as the Windows program wrote it.
void WriteHalvorenIni(const std::string& dir, const HalvorenSettings& settings);

class WorkDir {
 public:
  WorkDir();

  const std::string& dir() const { return dir_.path(); }
  std::string file(const std::string& name) const { return dir_.file(name); }
  // The folder XDG_CONFIG_HOME names; the engine's files are in its ajustar-cgc/.
  std::string ConfigHome() const { return dir_.file("config"); }
  // The environment a program started here needs.
  Environment Env() const { return {{"XDG_CONFIG_HOME", ConfigHome()}}; }

  void WriteSettings(const HalvorenSettings& settings) const;
  void WriteAliases(const std::string& text) const;
  // senhas.ini: [Senhas] with each key (driver kind) and its password, mode 0600 unless told.
  void WritePasswords(const std::vector<std::pair<std::string, std::string>>& keys,
                      int mode = 0600) const;

 private:
  TempDir dir_;
};

}  // namespace testsupport
