/*
 * Checks how connection settings become the driver, alias, parameter lines and isolation level of
 * Database1, and what happens when the passwords file is refused. The first test hands settings
 * straight to ApplyConnectionSettings; the second goes through SetUpConnection, which takes them
 * from the ini file in the working directory. Both put a passwords file in a temporary user
 * folder, and its permission bits decide whether it is accepted: 0600 in the first test, 0644 in
 * the second.
 */
#include "connection/ConnectionSetup.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <vector>

#include "adjust/SupplierComponents.h"
#include "platform/data/Errors.h"
#include "tests/support/TempDir.h"

namespace {

using platform::data::TTransIsolation;
using testsupport::TempDir;

struct Case {
  const char* why;
  // Filled in the order Tipo, SenhaBD, UsuarioBD, Caminho.
  ConnectionSettings settings;
  std::string driver;
  std::string alias;
  std::vector<std::string> params;
  TTransIsolation isolation;
};

TEST(ConnectionSetup, GivesEachKindItsDriverAndParameterLines) {
  TempDir config;
  testsupport::ScopedEnv xdg("XDG_CONFIG_HOME", config.path());
  ::mkdir((config.path() + "/ajustar-cgc").c_str(), 0700);
  const std::string senhas = config.path() + "/ajustar-cgc/senhas.ini";
  // The second password itself contains an equals sign, so the value must run from the first one
  // to the end of the line.
  testsupport::WriteFile(senhas, "[Senhas]\nInterbase=ib pass\nMSSQL=ms=pass\n");
  ::chmod(senhas.c_str(), 0600);

  const auto RC = TTransIsolation::tiReadCommitted;
  // Caminho lands in a different place for each kind: in the PATH line for Standard, in SERVER
  // NAME for Interbase, whose alias is fixed, and in the alias itself for MSSQL. The password goes
  // out for MSSQL only when SenhaBD is exactly "Sim"; "sim" and "Sim " with a trailing blank both
  // leave the line out. An unknown kind ends with the STANDARD driver, no alias, no parameters and
  // read-committed isolation.
  const Case cases[] = {
      {"Standard", {"Standard", "N\xE3o", "sa", "/dados"}, "STANDARD", "",
       {"PATH=/dados", "DEFAULT DRIVER=PARADOX", "ENABLE BCD=FALSE"}, TTransIsolation::tiDirtyRead},
      {"Standard, empty path", {"Standard", "", "", ""}, "STANDARD", "",
       {"PATH=", "DEFAULT DRIVER=PARADOX", "ENABLE BCD=FALSE"}, TTransIsolation::tiDirtyRead},
      {"Interbase ignores UsuarioBD and SenhaBD", {"Interbase", "Sim", "joao", "srv/3051:/d/f.fdb"}, "",
       "Duromi", {"SERVER NAME=srv/3051:/d/f.fdb", "USER NAME=SYSDBA", "password=ib pass"}, RC},
      {"MSSQL with Sim sends the password", {"MSSQL", "Sim", "joao", "Fornec"}, "", "Fornec",
       {"USER NAME=joao", "password=ms=pass"}, RC},
      {"MSSQL with sim sends none", {"MSSQL", "sim", "joao", "Fornec"}, "", "Fornec", {"USER NAME=joao"}, RC},
      {"MSSQL with the default sends none", {"MSSQL", "N\xE3o", "sa", "C:\\Sistemas\\Dados"}, "",
       "C:\\Sistemas\\Dados", {"USER NAME=sa"}, RC},
      {"values are not trimmed", {"MSSQL", "Sim ", " joao ", " A "}, "", " A ", {"USER NAME= joao "}, RC},
      {"standard in lower case matches nothing", {"standard", "", "", "/dados"}, "STANDARD", "", {}, RC},
      {"empty kind matches nothing", {"", "", "", "/dados"}, "STANDARD", "", {}, RC},
  };
  for (const Case& c : cases) {
    // Made anew for each case, so that no parameter line or alias of the case before can carry
    // over.
    SupplierComponents components;
    ApplyConnectionSettings(components.Database1, c.settings);
    const auto& db = components.Database1;
    EXPECT_EQ(db.DriverName(), c.driver) << c.why;
    EXPECT_EQ(db.AliasName(), c.alias) << c.why;
    EXPECT_EQ(db.Params().Lines(), c.params) << c.why;
    EXPECT_EQ(db.TransIsolation(), c.isolation) << c.why;
    // Applying settings only prepares the database; it must not connect.
    EXPECT_FALSE(db.Connected()) << c.why;
  }
}

// A passwords file that is refused: Database1 keeps its stored values, closed,
// and every later attempt to connect (a run's Open) reports that same cause,
// not a refused login or the stored directory.
TEST(ConnectionSetup, ARefusedPasswordsFileIsReportedAgainByEveryOpen) {
  TempDir dir;
  testsupport::ScopedEnv xdg("XDG_CONFIG_HOME", dir.path());
  testsupport::ScopedCwd cwd(dir.path());
  ::mkdir(dir.file("ajustar-cgc").c_str(), 0700);
  const std::string senhas = dir.file("ajustar-cgc/senhas.ini");
  testsupport::WriteFile(senhas, "[Senhas]\nInterbase=ib pass\n");
  ::chmod(senhas.c_str(), 0644);
  testsupport::WriteFile(dir.file("Halvoren.ini"), "[BDados]\nTipo=Interbase\nCaminho=srv:/d/f.fdb\n");

  SupplierComponents components;
  // Taken before anything runs, to compare with the lines after the refusal.
  const std::vector<std::string> stored = components.Database1.Params().Lines();
  components.Loaded();
  std::string cause;
  try {
    SetUpConnection(components.Database1);
    // Must throw; if it returns, the next line records a failure and the empty cause then fails
    // the search for the message below.
    ADD_FAILURE() << "set up";
  } catch (const platform::data::EDatabaseError& e) {
    cause = e.Message();
  }
  EXPECT_NE(cause.find("may be read by other users"), std::string::npos) << cause;
  EXPECT_EQ(components.Database1.Params().Lines(), stored);
  EXPECT_EQ(components.Database1.DriverName(), "STANDARD");
  EXPECT_FALSE(components.Database1.Connected());
  // Two attempts, because a cause that was dropped once reported would pass the first and fail the
  // second.
  for (int click = 1; click <= 2; ++click) {
    try {
      components.TFornecedores.Open();
      ADD_FAILURE() << "opened at click " << click;
    } catch (const platform::Exception& e) {
      EXPECT_EQ(e.Message(), cause) << "click " << click;
    }
  }
}

}  // namespace
