// Any bytes as a Paradox table file: the reader refuses them or reads them,
// never crashes, hangs or writes outside the one row it was asked to write.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "tests/fuzz/FuzzChecks.h"

namespace {

// One private directory per fuzzing process, removed when it exits.
struct ScratchDir {
  ScratchDir() {
    const char* base = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
    path = std::string(base) + "/ajc-fuzz-XXXXXX";
    if (!mkdtemp(path.data())) abort();
  }
  ~ScratchDir() { std::filesystem::remove_all(path); }
  std::string path;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const ScratchDir scratch;
  fuzzchecks::CheckParadoxTable(std::string_view(reinterpret_cast<const char*>(data), size),
                                scratch.path);
  return 0;
}
