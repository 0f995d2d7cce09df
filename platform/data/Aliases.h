#pragma once
// The engine's alias file, aliases.ini: the user's (UserConfigDir) is searched
// first, then the system's (SystemConfigDir). One section per alias:
//
//   [Duromi]
//   DRIVER=INTERBASE
//   SERVER NAME=localhost:/srv/dados/fornecedores.fdb
//   LOCK TIMEOUT=5
//
// DRIVER names the back-end; every other line is a default parameter line,
// parsed here (DriverParams.h). The engine reads both files whenever a
// connection opens, whatever its driver, as the engine's configuration. A
// file that exists but can't be read, holds a line that is none of a section,
// "name=value", a ";" or "#" comment or a blank line, or a value its
// parameter refuses, is an engine error naming the file and the line.

#include <optional>
#include <string>
#include <vector>

#include "platform/data/DriverParams.h"

namespace platform::data {

struct AliasDefinition {
  std::string name;
  std::string file;    // where it was found
  std::string driver;  // DRIVER=
  DriverParams params;
};

// The alias files, in search order: the user's, then the system's.
std::vector<std::string> AliasFiles();
// Every alias of the user's file, then of the system's.
std::vector<AliasDefinition> LoadAliases();
// One file: none when it does not exist.
std::vector<AliasDefinition> LoadAliasFile(const std::string& file);
// The error text for an alias found in neither file: the files searched, and
// which of them do not exist.
std::string UnknownAliasMessage(const std::string& name);
// The first alias of that name, matched without regard to letter case.
const AliasDefinition* FindAlias(const std::vector<AliasDefinition>& aliases, const std::string& name);

}  // namespace platform::data
