#pragma once
// Profile-file reader with the reading rules of the Windows profile function:
//   - a missing or unreadable file (no permission, a directory), section or
//     key gives the default;
//   - section and key names match without regard to letter case;
//   - a key present with an empty value gives "", not the default;
//   - at most 2,047 characters of a value come back;
//   - values are single-byte text and come back as stored.
// The syntax choices (blanks, quotes, comments, repeats, BOM) are listed in
// TIniFile.cpp and in the tests.

#include <string>
#include <string_view>
#include <vector>

namespace platform {

class TIniFile {
 public:
  static constexpr size_t kMaxValueLength = 2047;  // the reader's buffer holds 2,048
  // Far above any real settings file; a larger one is refused, not read.
  static constexpr size_t kMaxFileBytes = size_t{1} << 20;

  // Throws platform::EFileRefused for a file that is there but is no settings
  // file: a FIFO, a device, a socket, or more than kMaxFileBytes.
  explicit TIniFile(std::string fileName);
  ~TIniFile();
  TIniFile(TIniFile&&) = default;
  TIniFile& operator=(TIniFile&&) = default;
  // For tests and fuzzing: the file's contents in memory.
  static TIniFile FromText(std::string_view text);

  const std::string& FileName() const { return fileName_; }
  std::string ReadString(std::string_view section, std::string_view key,
                         const std::string& defaultValue) const;

 private:
  struct Entry {
    size_t sectionNumber;  // index into sections_
    std::string key;
    std::string value;
  };
  TIniFile() = default;
  void Parse(std::string_view text);

  std::string fileName_;
  std::vector<std::string> sections_;  // section names, in file order
  std::vector<Entry> entries_;         // in file order; the first match wins
};

}  // namespace platform
