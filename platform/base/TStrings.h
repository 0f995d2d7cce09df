#pragma once
// A list of text lines, as parameter lists use it: "NAME=value" lines, looked
// up by name without regard to letter case.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Lines may hold a password ("password=..."): a line dropped by Clear, Delete
// or the list's end is overwritten first.
class TStrings {
 public:
  TStrings() = default;
  ~TStrings();
  TStrings(const TStrings&) = default;
  TStrings& operator=(const TStrings&) = default;
  TStrings(TStrings&&) = default;
  TStrings& operator=(TStrings&&) = default;

  // Called before every change; it may throw to refuse the change.
  void SetBeforeChange(std::function<void()> hook) { beforeChange_ = std::move(hook); }
  // Called by Clear, after the lines are gone.
  void SetOnClear(std::function<void()> hook) { onClear_ = std::move(hook); }

  void Clear();
  void Add(std::string line);
  void Delete(int index);
  int Count() const { return static_cast<int>(lines_.size()); }
  const std::string& operator[](int i) const { return lines_.at(static_cast<size_t>(i)); }
  const std::vector<std::string>& Lines() const { return lines_; }

  // The value of the first line "name=..." (name matched case-insensitively).
  std::optional<std::string> Value(std::string_view name) const;

 private:
  std::vector<std::string> lines_;
  std::function<void()> beforeChange_;
  std::function<void()> onClear_;
};

// ASCII-only case folding: the text is single-byte and names are ASCII.
bool EqualsIgnoreCase(std::string_view a, std::string_view b);

}  // namespace platform
