/*
 * Checks how the text of Halvoren.ini becomes connection settings and adjustment choices, and
 * which copy of that file is used. Nearly every test follows one path: make a temporary directory,
 * write the file there if the case has one, enter the directory, read, compare. The working
 * directory and the environment belong to the whole process, so a read has to happen while the
 * guards that set them are still in scope. The directory is declared before the guard that enters
 * it, and locals are destroyed in reverse order, so the guard goes first.
 */
#include "connection/ConnectionSettings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>

#include "connection/AdjustmentChoices.h"

#include "tests/support/TempDir.h"

namespace {

using testsupport::ScopedCwd;
using testsupport::ScopedEnv;
using testsupport::TempDir;
using testsupport::WriteFile;

TEST(ConnectionSettings, NoFileGivesTheDefaults) {
  TempDir dir, config;
  // Points the user's config folder at an empty directory, so that settings on the machine running
  // the tests can't change the result.
  ScopedEnv xdg("XDG_CONFIG_HOME", config.path());
  ScopedCwd cwd(dir.path());
  const ConnectionSettings s = ReadConnectionSettings();
  EXPECT_EQ(s.Tipo, "Standard");
  EXPECT_EQ(s.SenhaBD, "N\xE3o");
  // In a single-byte encoding the ã is the one byte E3, which makes three bytes; in UTF-8 the word
  // would take four. This pins that the default stays single-byte.
  EXPECT_EQ(s.SenhaBD.size(), 3u);
  EXPECT_EQ(s.UsuarioBD, "sa");
  EXPECT_EQ(s.Caminho, "C:\\Sistemas\\Dados");
}

TEST(ConnectionSettings, ReadsTheFileOfTheWorkingDirectory) {
  // A missing key and an empty one differ: with no Caminho line the default C:\Sistemas\Dados
  // comes back, while "Caminho=" gives an empty string.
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
  // The third directory gets no file. Its read has to fall back to "Standard" after two reads that
  // gave other values, which shows that nothing is kept from one read to the next.
  TempDir a, b, none;
  WriteFile(a.file("Halvoren.ini"), "[BDados]\nTipo=MSSQL\n");
  WriteFile(b.file("Halvoren.ini"), "[BDados]\nTipo=Interbase\n");
  { ScopedCwd cwd(a.path()); EXPECT_EQ(ReadConnectionSettings().Tipo, "MSSQL"); }
  { ScopedCwd cwd(b.path()); EXPECT_EQ(ReadConnectionSettings().Tipo, "Interbase"); }
  { ScopedCwd cwd(none.path()); EXPECT_EQ(ReadConnectionSettings().Tipo, "Standard"); }
}

// Only the working directory's file counts: the user's folder, where the
// desktop menu's launcher starts the program, is read only by starting there.
TEST(ConnectionSettings, NoOtherDirectoryIsRead) {
  struct Case {
    const char* why;
    const char* place;  // where Halvoren.ini is written, under the case's root
    bool cwdIsHome;     // the working directory is that HOME instead of an empty one
  } const cases[] = {
      {"$XDG_CONFIG_HOME/ajustar-cgc", "config/ajustar-cgc/Halvoren.ini", false},
      {"a case-changed name there", "config/ajustar-cgc/HALVOREN.INI", false},
      {"~/.config/ajustar-cgc", "home/.config/ajustar-cgc/Halvoren.ini", false},
      {"a subdirectory of the working directory", "home/sub/Halvoren.ini", true},
      {"the parent of the working directory", "Halvoren.ini", true},
  };
  for (const Case& c : cases) {
    TempDir root, empty;
    // Parents come before their children, because mkdir makes one level at a time.
    for (const char* dir : {"config", "config/ajustar-cgc", "home", "home/.config",
                            "home/.config/ajustar-cgc", "home/sub"})
      ::mkdir(root.file(dir).c_str(), 0700);
    // Each value here differs from its default, so a read from the wrong place shows up in the
    // checks below.
    WriteFile(root.file(c.place), "[BDados]\nTipo=MSSQL\n[Ajuste]\nLotes=Sim\nProgresso=Sim\n");
    ScopedEnv home("HOME", root.file("home"));
    // The optional lets either branch below build the guard, and keeps it alive until the end of
    // the round instead of the end of the branch.
    std::optional<ScopedEnv> xdg;
    if (std::string(c.place).starts_with("config/")) xdg.emplace("XDG_CONFIG_HOME", root.file("config"));
    else xdg.emplace("XDG_CONFIG_HOME", "");
    // With home as the working directory, home/sub/Halvoren.ini lies one level below it and the
    // root's Halvoren.ini one level above; neither may be found.
    ScopedCwd cwd(c.cwdIsHome ? root.file("home") : empty.path());
    EXPECT_EQ(ReadConnectionSettings().Tipo, "Standard") << c.why;
    EXPECT_FALSE(ReadAdjustmentChoices().Lotes) << c.why;
    EXPECT_FALSE(ReadAdjustmentChoices().Progresso) << c.why;
  }
}

// [Ajuste]: each choice on only for exactly "Sim", as SenhaBD is compared.
TEST(AdjustmentChoices, OnOnlyForExactlySim) {
  struct Case {
    const char* why;
    std::string text;  // Halvoren.ini, or "" for none
    bool lotes;
    bool progresso;
  } const cases[] = {
      {"no file", "", false, false},
      {"no section", "[BDados]\nTipo=Standard\n", false, false},
      {"Lotes", "[Ajuste]\nLotes=Sim\n", true, false},
      {"Progresso", "[Ajuste]\nProgresso=Sim\n", false, true},
      {"both, after [BDados]", "[BDados]\nTipo=Standard\n[Ajuste]\nLotes=Sim\nProgresso=Sim\n", true,
       true},
      {"key and section names match in any case", "[ajuste]\nLOTES=Sim\nprogresso=Sim\n", true, true},
      {"blanks around the value are the reader's to drop", "[Ajuste]\nProgresso =  Sim \r\n", false,
       true},
      {"sim in lower case", "[Ajuste]\nLotes=sim\nProgresso=sim\n", false, false},
      {"SIM in capitals", "[Ajuste]\nLotes=SIM\nProgresso=SIM\n", false, false},
      {"Não", "[Ajuste]\nLotes=N\xE3o\nProgresso=N\xE3o\n", false, false},
      {"empty", "[Ajuste]\nLotes=\nProgresso=\n", false, false},
      {"other words for yes", "[Ajuste]\nLotes=1\nProgresso=true\n", false, false},
      {"Sim with more after it", "[Ajuste]\nLotes=Simm\nProgresso=Sim.\n", false, false},
      {"in [BDados], not [Ajuste]", "[BDados]\nLotes=Sim\nProgresso=Sim\n", false, false},
  };
  for (const Case& c : cases) {
    TempDir dir;
    if (!c.text.empty()) WriteFile(dir.file("Halvoren.ini"), c.text);
    ScopedCwd cwd(dir.path());
    // Names match in any case but values don't: "LOTES=Sim" turns the choice on, "Lotes=SIM"
    // leaves it off. The whole value counts, so "Simm" is off too, while "Progresso =  Sim \r\n"
    // is on because its blanks are gone before the comparison.
    const AdjustmentChoices choices = ReadAdjustmentChoices();
    EXPECT_EQ(choices.Lotes, c.lotes) << c.why;
    EXPECT_EQ(choices.Progresso, c.progresso) << c.why;
  }
}

TEST(AdjustmentChoices, ReadFromTheSameFileAsTheConnection) {
  TempDir dir;
  WriteFile(dir.file("HALVOREN.INI"), "[BDados]\nTipo=MSSQL\n[Ajuste]\nProgresso=Sim\n");
  ScopedCwd cwd(dir.path());
  EXPECT_EQ(ReadConnectionSettings().Tipo, "MSSQL");
  EXPECT_TRUE(ReadAdjustmentChoices().Progresso);
  // The path from SettingsFilePath must lead to the same file as the call without a path, even
  // when only the differently cased name exists.
  EXPECT_TRUE(ReadAdjustmentChoices(SettingsFilePath()).Progresso);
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
  // Asserted, because if mkdir failed there would be no file at all, and the defaults would come
  // back for that reason instead.
  ASSERT_EQ(::mkdir(dir.file("Halvoren.ini").c_str(), 0755), 0);
  ScopedCwd cwd(dir.path());
  EXPECT_EQ(ReadConnectionSettings().Tipo, "Standard");
}

}  // namespace
