/*
 * Keeps the lines in one vector and overwrites their characters before dropping them. Clear,
 * Delete and Add call the before-change hook first, so a hook that throws leaves the list as it
 * was. Value scans from the front, so an earlier line hides a later one of the same name.
 */
#include "platform/base/TStrings.h"

#include <cstring>

namespace platform {

namespace {
char FoldAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
}  // namespace

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
  return true;
}

namespace {
void Wipe(std::string& line) noexcept {
  if (!line.empty()) ::explicit_bzero(line.data(), line.size());
}
}  // namespace

TStrings::~TStrings() {
  for (std::string& line : lines_) Wipe(line);
}

void TStrings::Clear() {
  if (beforeChange_) beforeChange_();
  for (std::string& line : lines_) Wipe(line);
  lines_.clear();
  if (onClear_) onClear_();
}

void TStrings::Delete(int index) {
  if (beforeChange_) beforeChange_();
  // A negative index becomes a huge size_t, so at() throws before anything is wiped or erased.
  std::string& line = lines_.at(static_cast<size_t>(index));
  Wipe(line);
  lines_.erase(lines_.begin() + index);
}

void TStrings::Add(std::string line) {
  if (beforeChange_) beforeChange_();
  lines_.push_back(std::move(line));
}

std::optional<std::string> TStrings::Value(std::string_view name) const {
  for (const std::string& line : lines_) {
    const size_t eq = line.find('=');
    // The first '=' splits the line: "A=b=c" gives "b=c", and "A=" gives an empty string rather
    // than nullopt.
    if (eq != std::string::npos && EqualsIgnoreCase(std::string_view(line).substr(0, eq), name))
      return line.substr(eq + 1);
  }
  return std::nullopt;
}

}  // namespace platform
