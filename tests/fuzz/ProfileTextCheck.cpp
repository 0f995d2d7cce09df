/*
 * Parses any text as a settings file, reads five keys from [BDados], one of them empty, and throws
 * a Finding if a value is too long or holds a NUL or line feed.
 */
#include <string>

#include "platform/ini/TIniFile.h"
#include "tests/fuzz/FuzzChecks.h"

namespace fuzzchecks {

void CheckProfileText(std::string_view text) {
  const platform::TIniFile ini = platform::TIniFile::FromText(text);
  for (const char* key : {"Tipo", "SenhaBD", "UsuarioBD", "Caminho", ""}) {
    // A missing key gives the default, which passes.
    const std::string value = ini.ReadString("BDados", key, "<default>");
    if (value.size() > platform::TIniFile::kMaxValueLength)
      throw Finding(std::string("value of ") + key + " longer than the reader's buffer");
    if (value.find('\0') != std::string::npos) throw Finding(std::string("NUL in ") + key);
    if (value.find('\n') != std::string::npos) throw Finding(std::string("line break in ") + key);
  }
}

}  // namespace fuzzchecks
