// Any bytes as a settings file: reading must never crash, and what comes back
// obeys the reader's limits.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/ini/TIniFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const platform::TIniFile ini = platform::TIniFile::FromText(text);
  for (const char* key : {"Tipo", "SenhaBD", "UsuarioBD", "Caminho", ""}) {
    const std::string value = ini.ReadString("BDados", key, "<default>");
    if (value.size() > platform::TIniFile::kMaxValueLength) std::abort();
    if (value.find('\0') != std::string::npos) std::abort();
    if (value.find('\n') != std::string::npos) std::abort();
  }
  return 0;
}
