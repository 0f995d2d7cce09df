/*
 * Turns the alias files into a list of definitions and looks names up in it. A section line
 * appends an alias, and each line after it fills that last alias until the next section starts.
 * Errors leave as EDBEngineError carrying the file and, for a bad line, its number; a missing file
 * just adds nothing. The user's file is loaded before the system's, which is what gives its
 * aliases precedence in FindAlias.
 */
#include "platform/data/Aliases.h"

#include <sstream>
#include <string_view>

#include "platform/base/ConfigDir.h"
#include "platform/base/SafeFile.h"
#include "platform/base/TStrings.h"
#include "platform/data/Errors.h"

namespace platform::data {

namespace {

// Returns a view into the caller's text, which must outlive it. Dropping "\r" lets files with CRLF
// line ends parse.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

[[noreturn]] void Malformed(const std::string& file, int lineNumber, const std::string& what) {
  throw EDBEngineError(ErrorCategory::General, "Alias file " + file + ", line " +
                                                   std::to_string(lineNumber) + ": " + what);
}

}  // namespace

std::vector<AliasDefinition> LoadAliasFile(const std::string& file) {
  std::optional<std::string> text;
  try {
    // The handler below cuts 11 characters, the length of "Cannot read", so it relies on
    // ReadSmallFile's messages starting that way.
    text = ReadSmallFile(file);
  } catch (const Exception& e) {
    // "Cannot read FILE: why" becomes "Cannot read alias file FILE: why".
    throw EDBEngineError(ErrorCategory::General, "Cannot read alias file" + e.Message().substr(11));
  }
  if (!text) return {};  // no such file: not an error

  std::vector<AliasDefinition> aliases;
  std::istringstream lines(*text);
  std::string raw;
  int lineNumber = 0;
  while (std::getline(lines, raw)) {
    ++lineNumber;
    const std::string_view line = Trim(raw);
    if (line.empty() || line.front() == ';' || line.front() == '#') continue;
    if (line.front() == '[') {
      // A lone "[" fails here too, being its own last character, so the line has at least two
      // characters when size() - 2 is taken.
      if (line.back() != ']') Malformed(file, lineNumber, "unclosed section name");
      const std::string name(Trim(line.substr(1, line.size() - 2)));
      if (name.empty()) Malformed(file, lineNumber, "empty section name");
      aliases.push_back(AliasDefinition{name, file, {}, {}});
      continue;
    }
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos || Trim(line.substr(0, eq)).empty())
      Malformed(file, lineNumber, "expected NAME=value");
    if (aliases.empty()) Malformed(file, lineNumber, "parameter outside any alias section");
    const std::string key(Trim(line.substr(0, eq)));
    const std::string value(Trim(line.substr(eq + 1)));
    // DRIVER is kept apart from the parameters; if a section repeats it, the last value stands.
    if (EqualsIgnoreCase(key, "DRIVER")) {
      aliases.back().driver = value;
      continue;
    }
    try {
      aliases.back().params.Take(key, value);
    } catch (const EDBEngineError& e) {
      Malformed(file, lineNumber, e.Message());
    }
  }
  // Checked only after the whole file, since DRIVER may stand anywhere in its section.
  for (const AliasDefinition& alias : aliases)
    if (alias.driver.empty())
      throw EDBEngineError(ErrorCategory::General,
                           "Alias file " + file + ": alias '" + alias.name + "' has no DRIVER");
  return aliases;
}

std::vector<std::string> AliasFiles() {
  return {UserConfigDir() + "/aliases.ini", SystemConfigDir() + "/aliases.ini"};
}

std::vector<AliasDefinition> LoadAliases() {
  std::vector<AliasDefinition> aliases;
  for (const std::string& file : AliasFiles())
    for (AliasDefinition& alias : LoadAliasFile(file)) aliases.push_back(std::move(alias));
  return aliases;
}

std::string UnknownAliasMessage(const std::string& name) {
  std::string searched;
  for (const std::string& file : AliasFiles()) {
    if (!searched.empty()) searched += " and ";
    searched += file;
    // Only a missing file is marked. One that exists but is refused makes ReadSmallFile throw, and
    // this message is then not built.
    if (!ReadSmallFile(file)) searched += " (not found)";
  }
  return "Unknown database alias: " + name + ". Alias files searched: " + searched;
}

// The result points into the given vector, so it lasts only as long as that vector is neither
// changed nor destroyed. Null means no match.
const AliasDefinition* FindAlias(const std::vector<AliasDefinition>& aliases,
                                 const std::string& name) {
  for (const AliasDefinition& alias : aliases)
    if (EqualsIgnoreCase(alias.name, name)) return &alias;
  return nullptr;
}

}  // namespace platform::data
