// Any bytes as a settings file: reading must never crash, and what comes back
// obeys the reader's limits.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "tests/fuzz/FuzzChecks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzchecks::CheckProfileText(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
