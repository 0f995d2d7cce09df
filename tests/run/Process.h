#pragma once
// Runs a program as its own process and waits for it: the working directory
// and extra environment given, no standard input, its output collected.

#include <string>
#include <utility>
#include <vector>

namespace testsupport {

struct ProcessResult {
  int exitCode = -1;  // -1 when it did not exit normally
  std::string out;
  std::string err;
};

ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args,
                         const std::string& workingDir,
                         const std::vector<std::pair<std::string, std::string>>& env = {});

}  // namespace testsupport
