// A connection's parameters, parsed once: from the program's lines, from an
// alias file, and the two merged as a database merges them.

#include "platform/data/DriverParams.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/data/Aliases.h"
#include "platform/data/Errors.h"
#include "tests/support/TempDir.h"

namespace {

using platform::data::DriverParams;
using platform::data::EDBEngineError;
using platform::data::ErrorCategory;
using platform::data::ParseDriverParams;

// Checks how connection parameters are parsed, through tables of input lines and expected results,
// then how an alias file's values combine with the program's. In a LineCase, nullopt means the
// parameter was not given, while an empty string means it was given with no value. Refused values
// must throw an EDBEngineError with the exact message. The alias tests write a real file to a
// temporary directory and load it from there.
struct LineCase {
  const char* why;
  std::vector<std::string> lines;
  std::optional<std::string> path, server, dsn, user, password, charset;
  int lockTimeout;
};

TEST(DriverParams, TakesEachParameterFromItsLine) {
  const std::nullopt_t none = std::nullopt;
  // The expected values stand in the order of LineCase's fields. The timeout is 5 both when its
  // line is absent and when it is empty. In the case of repeated names, "abc" would be refused on
  // its own, but the earlier line has already set 1. " a=b " shows that a line splits at its first
  // = and that spaces are kept.
  const LineCase cases[] = {
      {"nothing given", {}, none, none, none, none, none, none, 5},
      {"a line each",
       {"PATH=/srv/dados", "SERVER NAME=h:/db.fdb", "ODBC DSN=Fornec", "USER NAME=SYSDBA",
        "password=x", "LOCK TIMEOUT=12", "CHARSET=WIN1252"},
       "/srv/dados", "h:/db.fdb", "Fornec", "SYSDBA", "x", "WIN1252", 12},
      {"names in any letter case", {"path=a", "Lock Timeout=0", "PASSWORD=p"},
       "a", none, none, none, "p", none, 0},
      {"the first line of a name wins", {"LOCK TIMEOUT=1", "LOCK TIMEOUT=abc", "PATH=a", "PATH=b"},
       "a", none, none, none, none, none, 1},
      {"an empty value is given", {"PATH=", "LOCK TIMEOUT=", "CHARSET="}, "", none, none, none, none, "", 5},
      {"values kept as written", {"PATH= a=b "}, " a=b ", none, none, none, none, none, 5},
      {"other names and lines without = ignored", {"DEFAULT DRIVER=PARADOX", "ENABLE BCD", "X=1"},
       none, none, none, none, none, none, 5},
  };
  for (const LineCase& c : cases) {
    const DriverParams p = ParseDriverParams(c.lines);
    // The optional fields are compared directly, so absent and empty stay distinct; LockTimeout()
    // is called instead because it supplies the default.
    EXPECT_EQ(p.path, c.path) << c.why;
    EXPECT_EQ(p.serverName, c.server) << c.why;
    EXPECT_EQ(p.odbcDsn, c.dsn) << c.why;
    EXPECT_EQ(p.userName, c.user) << c.why;
    EXPECT_EQ(p.password, c.password) << c.why;
    EXPECT_EQ(p.charset, c.charset) << c.why;
    EXPECT_EQ(p.LockTimeout(), c.lockTimeout) << c.why;
  }
}

struct RefusedCase {
  std::string line;
  std::string message;
};

TEST(DriverParams, RefusesAValueOutOfItsRange) {
  // 3601 and -1 lie just outside the range, "5s" starts with a valid number, and 99999999999 is
  // too large for a 32-bit int. Each message quotes the value as it was written.
  const RefusedCase cases[] = {
      {"LOCK TIMEOUT=3601", "Invalid LOCK TIMEOUT '3601': seconds, from 0 to 3600"},
      {"LOCK TIMEOUT=-1", "Invalid LOCK TIMEOUT '-1': seconds, from 0 to 3600"},
      {"LOCK TIMEOUT=5s", "Invalid LOCK TIMEOUT '5s': seconds, from 0 to 3600"},
      {"LOCK TIMEOUT=99999999999", "Invalid LOCK TIMEOUT '99999999999': seconds, from 0 to 3600"},
      {"CHARSET=WIN 1252", "Invalid CHARSET 'WIN 1252'"},
      {"CHARSET=" + std::string(64, 'A'), "Invalid CHARSET '" + std::string(64, 'A') + "'"},
  };
  for (const RefusedCase& c : cases) {
    try {
      ParseDriverParams({c.line});
      // Reached only if nothing was thrown; ADD_FAILURE records it and lets the remaining cases
      // run.
      ADD_FAILURE() << c.line << " taken";
    } catch (const EDBEngineError& e) {
      EXPECT_EQ(e.Category(), ErrorCategory::General) << c.line;
      EXPECT_EQ(e.Message(), c.message) << c.line;
    }
  }
}

// The program's lines win over the alias's of the same name, a line at a time.
TEST(DriverParams, AnAliasGivesWhatTheProgramLeavesOut) {
  testsupport::TempDir dir;
  const std::string file = dir.file("aliases.ini");
  testsupport::WriteFile(file,
                         "[Duromi]\nDRIVER=INTERBASE\nSERVER NAME=alias:/db.fdb\nLOCK TIMEOUT=2\n"
                         "CHARSET=UTF8\nUSER NAME=alias\n");
  const std::vector<platform::data::AliasDefinition> aliases = platform::data::LoadAliasFile(file);
  // Stops the test here if the count is wrong, since aliases[0] is read below.
  ASSERT_EQ(aliases.size(), 1u);
  EXPECT_EQ(aliases[0].driver, "INTERBASE");
  DriverParams p = ParseDriverParams({"SERVER NAME=ours:/db.fdb", "CHARSET="});
  // Default is called on the program's parameters and fills only what they lack: LOCK TIMEOUT
  // becomes 2 and USER NAME "alias", while the server and the empty CHARSET stay.
  p.Default(aliases[0].params);
  EXPECT_EQ(p.serverName, "ours:/db.fdb");
  EXPECT_EQ(p.Charset(), "") << "an empty line of the program's wins too";
  EXPECT_EQ(p.LockTimeout(), 2);
  EXPECT_EQ(p.UserName(), "alias");
}

TEST(DriverParams, AnAliasFilesValueOutOfRangeNamesItsLine) {
  testsupport::TempDir dir;
  const std::string file = dir.file("aliases.ini");
  testsupport::WriteFile(file, "[Duromi]\nDRIVER=INTERBASE\n\nLOCK TIMEOUT=abc\n");
  try {
    platform::data::LoadAliasFile(file);
    ADD_FAILURE() << "taken";
  } catch (const EDBEngineError& e) {
    EXPECT_EQ(e.Message(), "Alias file " + file +
                               ", line 4: Invalid LOCK TIMEOUT 'abc': seconds, from 0 to 3600");
  }
}

}  // namespace
