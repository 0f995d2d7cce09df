// Every input the fuzzers ever found a fault with, and a few made by hand,
// replayed through the fuzz targets' own checks: regressions/paradox/* as
// table files, regressions/profile/* as settings files.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/fuzz/FuzzChecks.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> Inputs(const std::string& kind) {
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(fs::path(AJC_FUZZ_REGRESSIONS) / kind))
    if (e.is_regular_file() && e.path().filename() != "README") files.push_back(e.path());
  std::sort(files.begin(), files.end());
  return files;
}

TEST(FuzzRegression, ParadoxTables) {
  const std::vector<fs::path> files = Inputs("paradox");
  ASSERT_FALSE(files.empty());
  for (const fs::path& file : files) {
    testsupport::TempDir scratch;
    try {
      fuzzchecks::CheckParadoxTable(testsupport::ReadFile(file.string()), scratch.path());
    } catch (const std::exception& e) {
      ADD_FAILURE() << file.filename() << ": " << e.what();
    }
  }
}

TEST(FuzzRegression, ProfileTexts) {
  const std::vector<fs::path> files = Inputs("profile");
  ASSERT_FALSE(files.empty());
  for (const fs::path& file : files) {
    try {
      fuzzchecks::CheckProfileText(testsupport::ReadFile(file.string()));
    } catch (const std::exception& e) {
      ADD_FAILURE() << file.filename() << ": " << e.what();
    }
  }
}

}  // namespace
