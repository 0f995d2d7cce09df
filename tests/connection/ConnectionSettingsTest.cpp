#include "connection/ConnectionSettings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/support/TempDir.h"

namespace {

using testsupport::ScopedCwd;
using testsupport::TempDir;
using testsupport::WriteFile;

TEST(ConnectionSettings, NoFileGivesTheDefaults) {
  TempDir dir;
  ScopedCwd cwd(dir.path());
  const ConnectionSettings s = ReadConnectionSettings();
  EXPECT_EQ(s.Tipo, "Standard");
  EXPECT_EQ(s.SenhaBD, "N\xE3o");
  EXPECT_EQ(s.SenhaBD.size(), 3u);
  EXPECT_EQ(s.UsuarioBD, "sa");
  EXPECT_EQ(s.Caminho, "C:\\Sistemas\\Dados");
}

TEST(ConnectionSettings, ReadsTheFileOfTheWorkingDirectory) {
  struct Case {
    const char* why;
    std::string text;
    std::string tipo;
    std::string caminho;
  } const cases[] = {
      {"all keys", "[BDados]\nTipo=Interbase\nCaminho=srv:/d/x.fdb\n", "Interbase", "srv:/d/x.fdb"},
      {"key in lower case", "[BDados]\ntipo=MSSQL\n", "MSSQL", "C:\\Sistemas\\Dados"},
      {"empty Tipo", "[BDados]\nTipo=\n", "", "C:\\Sistemas\\Dados"},
      {"empty Caminho", "[BDados]\nCaminho=\n", "Standard", ""},
      {"value case kept", "[BDados]\nTipo=standard\n", "standard", "C:\\Sistemas\\Dados"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    WriteFile(dir.file("Halvoren.ini"), c.text);
    ScopedCwd cwd(dir.path());
    const ConnectionSettings s = ReadConnectionSettings();
    EXPECT_EQ(s.Tipo, c.tipo) << c.why;
    EXPECT_EQ(s.Caminho, c.caminho) << c.why;
  }
}

TEST(ConnectionSettings, AnotherWorkingDirectoryReadsAnotherFile) {
  TempDir a, b, none;
  WriteFile(a.file("Halvoren.ini"), "[BDados]\nTipo=MSSQL\n");
  WriteFile(b.file("Halvoren.ini"), "[BDados]\nTipo=Interbase\n");
  { ScopedCwd cwd(a.path()); EXPECT_EQ(ReadConnectionSettings().Tipo, "MSSQL"); }
  { ScopedCwd cwd(b.path()); EXPECT_EQ(ReadConnectionSettings().Tipo, "Interbase"); }
  { ScopedCwd cwd(none.path()); EXPECT_EQ(ReadConnectionSettings().Tipo, "Standard"); }
}

TEST(ConnectionSettings, FindsAFileWhoseNameChangedCase) {
  TempDir dir;
  WriteFile(dir.file("HALVOREN.INI"), "[BDados]\nTipo=MSSQL\n");
  ScopedCwd cwd(dir.path());
  EXPECT_EQ(ReadConnectionSettings().Tipo, "MSSQL");

  // The exact name wins over a differently cased one.
  WriteFile(dir.file("Halvoren.ini"), "[BDados]\nTipo=Interbase\n");
  EXPECT_EQ(ReadConnectionSettings().Tipo, "Interbase");
}

TEST(ConnectionSettings, ADirectoryByThatNameGivesTheDefaults) {
  TempDir dir;
  ASSERT_EQ(::mkdir(dir.file("Halvoren.ini").c_str(), 0755), 0);
  ScopedCwd cwd(dir.path());
  EXPECT_EQ(ReadConnectionSettings().Tipo, "Standard");
}

}  // namespace
