/*
 * Checks where ReadConnectionSettings finds its ini file and what it returns for keys that are
 * absent, empty or written in another case. The tests build temporary directories, make one the
 * working directory and then call the function, which takes no arguments and so depends on the
 * process's directory and environment. The search goes from the working directory to the user's
 * configuration folder and ends at built-in defaults.
 */
#include "connection/ConnectionSettings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/support/TempDir.h"

namespace {

using testsupport::ScopedCwd;
using testsupport::ScopedEnv;
using testsupport::TempDir;
using testsupport::WriteFile;

TEST(ConnectionSettings, NoFileGivesTheDefaults) {
  TempDir dir, config;
  // Points the user folder at an empty directory, so that a settings file of the person running
  // the tests cannot replace the defaults.
  ScopedEnv xdg("XDG_CONFIG_HOME", config.path());
  ScopedCwd cwd(dir.path());
  const ConnectionSettings s = ReadConnectionSettings();
  EXPECT_EQ(s.Tipo, "Standard");
  EXPECT_EQ(s.SenhaBD, "N\xE3o");
  // Three bytes mean that the text is in Windows-1252, with E3 for the accented letter; in UTF-8
  // it would take four.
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
    // Declared after the directory, so it is destroyed first, before the directory object goes.
    ScopedCwd cwd(dir.path());
    const ConnectionSettings s = ReadConnectionSettings();
    EXPECT_EQ(s.Tipo, c.tipo) << c.why;
    EXPECT_EQ(s.Caminho, c.caminho) << c.why;
  }
}

// The file is looked up anew at each call: a result remembered from the first block would give
// MSSQL in the second.
TEST(ConnectionSettings, AnotherWorkingDirectoryReadsAnotherFile) {
  TempDir a, b, none;
  WriteFile(a.file("Halvoren.ini"), "[BDados]\nTipo=MSSQL\n");
  WriteFile(b.file("Halvoren.ini"), "[BDados]\nTipo=Interbase\n");
  { ScopedCwd cwd(a.path()); EXPECT_EQ(ReadConnectionSettings().Tipo, "MSSQL"); }
  { ScopedCwd cwd(b.path()); EXPECT_EQ(ReadConnectionSettings().Tipo, "Interbase"); }
  { ScopedCwd cwd(none.path()); EXPECT_EQ(ReadConnectionSettings().Tipo, "Standard"); }
}

// Started from the desktop menu, the program runs wherever the launcher chose.
TEST(ConnectionSettings, TheUserFolderServesWhenTheWorkingDirectoryHasNone) {
  struct Case {
    const char* why;
    const char* here;  // file name in the working directory, or nullptr
    const char* user;  // file name in ~/.config/ajustar-cgc, or nullptr
    std::string tipo;
  } const cases[] = {
      {"working directory first", "Halvoren.ini", "Halvoren.ini", "MSSQL"},
      {"a case-changed name here counts as here", "HALVOREN.INI", "Halvoren.ini", "MSSQL"},
      {"none here: the user folder's", nullptr, "Halvoren.ini", "Interbase"},
      {"case-changed in the user folder", nullptr, "halvoren.INI", "Interbase"},
      {"none anywhere: the defaults", nullptr, nullptr, "Standard"},
  };
  for (const Case& c : cases) {
    TempDir dir, config;
    ::mkdir(config.file("ajustar-cgc").c_str(), 0700);
    // The two files differ in Tipo, so the value read tells which one was used: MSSQL from here,
    // Interbase from the user folder.
    if (c.here != nullptr) WriteFile(dir.file(c.here), "[BDados]\nTipo=MSSQL\n");
    if (c.user != nullptr)
      WriteFile(config.file(std::string("ajustar-cgc/") + c.user), "[BDados]\nTipo=Interbase\n");
    ScopedEnv xdg("XDG_CONFIG_HOME", config.path());
    ScopedCwd cwd(dir.path());
    EXPECT_EQ(ReadConnectionSettings().Tipo, c.tipo) << c.why;
  }
}

TEST(ConnectionSettings, FindsAFileWhoseNameChangedCase) {
  TempDir dir;
  WriteFile(dir.file("HALVOREN.INI"), "[BDados]\nTipo=MSSQL\n");
  ScopedCwd cwd(dir.path());
  EXPECT_EQ(ReadConnectionSettings().Tipo, "MSSQL");

  // The exact name wins over a differently cased one.
  WriteFile(dir.file("Halvoren.ini"), "[BDados]\nTipo=Interbase\n");
  // Both names now lie in the directory, and the changed answer shows that the exact one was read.
  // This needs a file system that tells upper from lower case.
  EXPECT_EQ(ReadConnectionSettings().Tipo, "Interbase");
}

TEST(ConnectionSettings, ADirectoryByThatNameGivesTheDefaults) {
  TempDir dir;
  // The name exists but cannot be read as a file; this must count as no file and not raise an
  // error.
  ASSERT_EQ(::mkdir(dir.file("Halvoren.ini").c_str(), 0755), 0);
  ScopedCwd cwd(dir.path());
  EXPECT_EQ(ReadConnectionSettings().Tipo, "Standard");
}

}  // namespace
