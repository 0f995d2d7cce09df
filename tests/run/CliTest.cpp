// ajustar-cgc-cli as a real process, in a working directory with its own
// Halvoren.ini, on real Paradox tables; results read back with pxlib.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/Child.h"
#include "tests/run/SupplierTable.h"
#include "tests/support/TempDir.h"
#include "tests/support/WorkDir.h"

namespace {

using testsupport::ReadSupplierTable;
using testsupport::RowOf;
using testsupport::RunCli;
using testsupport::RunProcess;
using testsupport::SupplierRow;
using testsupport::TempDir;
using testsupport::WriteSupplierTable;

// Runs the command-line program as a child process and checks what a user or script sees of it:
// exit status, both output streams and the table afterwards. Most tests set up a temporary
// directory with settings and a table, run the program there and read the rows back; others need
// only its help, version or error text. These rows are shared by several tests, and
// ExpectAdjusted() spells out their adjusted values, so the two must be changed together.
// XDG_CONFIG_HOME is set to a temporary path wherever settings or aliases matter, so the user's
// own files play no part.
const std::vector<SupplierRow> kRows = {
    {"003", "12345678000195", "", "Tr\xEAs"},
    {"001", "12345678901", "", "Um"},
    {"004", "", "", "Sem CGC"},
    {"002", "123456789012", "F", "Dois"},
};

void ExpectAdjusted(const std::string& table) {
  const std::vector<SupplierRow> rows = ReadSupplierTable(table);
  // Stops this helper before the loop at the end, which uses the same index for both lists.
  ASSERT_EQ(rows.size(), kRows.size());
  EXPECT_EQ(RowOf(rows, "001").cgc, "123.456.789-01");
  EXPECT_EQ(RowOf(rows, "001").tipo, "F");
  // Twelve digits fit neither number, so the value and its existing Tipo must both stay.
  EXPECT_EQ(RowOf(rows, "002").cgc, "123456789012");
  EXPECT_EQ(RowOf(rows, "002").tipo, "F");
  EXPECT_EQ(RowOf(rows, "003").cgc, "12.345.678/0001-95");
  EXPECT_EQ(RowOf(rows, "003").tipo, "J");
  EXPECT_EQ(RowOf(rows, "004").cgc, "");
  EXPECT_EQ(RowOf(rows, "004").tipo, "");
  // Comparing names by position shows that the rows kept their order and that bytes outside ASCII,
  // such as 0xEA in 003, came through.
  for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].nome, kRows[i].nome);
}

// The error report's text rule: a message ends in "." or a character sorting before it.
void ExpectErrorReport(const std::string& err, const char* why) {
  // The check below reads the character before the final line feed, so two characters are the
  // minimum.
  ASSERT_GE(err.size(), 2u) << why;
  EXPECT_EQ(err.back(), '\n') << why;
  // Where char is signed, a UTF-8 byte would be negative and pass the comparison; unsigned, it is
  // above '.' and fails. A closing parenthesis, 0x29, sorts before '.', 0x2E, and passes.
  const unsigned char last = static_cast<unsigned char>(err[err.size() - 2]);
  EXPECT_LE(last, '.') << why << ": " << err;
}

constexpr const char* kSuccess = "Processo realizado com sucesso";

// The completion message is the first line of the output; a summary may follow.
std::string FirstLine(const std::string& out) { return out.substr(0, out.find('\n')); }

// One run of the program. The expected exit status also decides how the table is checked: adjusted
// after a success with rows and no arguments, otherwise byte for byte as before.
struct Case {
  const char* why;
  std::vector<std::string> args;
  const char* ini;        // nullptr: no settings file; $DADOS: the tables' directory
  const char* tableFile;  // in $DADOS; nullptr: none; "" an empty table
  int exitCode;
  std::string out;     // the first line of stdout; "" for none at all
  std::string errHas;  // "": stderr empty
};

// In the missing-directory case the table does exist in $DADOS, so the failure can only come from
// the path in the settings.
const Case kCases[] = {
    {"adjusts the table",
     {},
     "[BDados]\r\nTipo=Standard\r\nCaminho=$DADOS\r\n",
     "Cad_Fornecedores.DB",
     0,
     kSuccess,
     ""},
    {"an upper-cased table file",
     {},
     "[BDados]\nTipo=Standard\nCaminho=$DADOS\n",
     "CAD_FORNECEDORES.DB",
     0,
     kSuccess,
     ""},
    {"an empty table still completes",
     {},
     "[BDados]\nTipo=Standard\nCaminho=$DADOS\n",
     "",
     0,
     kSuccess,
     ""},
    {"missing directory",
     {},
     "[BDados]\nTipo=Standard\nCaminho=$DADOS/nao-existe\n",
     "Cad_Fornecedores.DB",
     1,
     "",
     "nao-existe"},
    {"missing table",
     {},
     "[BDados]\nTipo=Standard\nCaminho=$DADOS\n",
     nullptr,
     1,
     "",
     "Cad_Fornecedores"},
    {"no settings file: the default directory",
     {},
     nullptr,
     "Cad_Fornecedores.DB",
     1,
     "",
     "C:\\Sistemas\\Dados"},
    {"unknown option",
     {"--xyz"},
     "[BDados]\nTipo=Standard\nCaminho=$DADOS\n",
     "Cad_Fornecedores.DB",
     2,
     "",
     "--xyz"},
};

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  // The search goes on behind the inserted text, so a replacement that contains the search text
  // isn't replaced again. The search text must not be empty, or the loop would never end.
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

TEST(Cli, RunsAsTheWindowsButtonDoes) {
  for (const Case& c : kCases) {
    TempDir dir;
    // Settings and tables lie in different directories, so the table is found only if Caminho is
    // followed.
    const std::string work = dir.file("trabalho"), dados = dir.file("dados");
    std::filesystem::create_directory(work);
    std::filesystem::create_directory(dados);
    if (c.ini != nullptr)
      testsupport::WriteFile(work + "/Halvoren.ini", Replace(c.ini, "$DADOS", dados));
    std::string table;
    if (c.tableFile != nullptr) {
      // An empty name still creates a table under the usual name, just without rows; nullptr
      // creates none and leaves the path empty.
      table = dados + "/" + (*c.tableFile ? c.tableFile : "Cad_Fornecedores.DB");
      WriteSupplierTable(table, *c.tableFile ? kRows : std::vector<SupplierRow>{});
    }
    const std::string before = table.empty() ? "" : testsupport::ReadFile(table);

    const testsupport::ProcessResult r =
        RunCli(work, c.args, {{"XDG_CONFIG_HOME", dir.file("config")}});
    EXPECT_EQ(r.exitCode, c.exitCode) << c.why << "\n" << r.err;
    // An empty expectation means no output at all, while a given one is compared with the first
    // line only.
    if (c.out.empty()) {
      EXPECT_EQ(r.out, "") << c.why;
    } else {
      EXPECT_EQ(FirstLine(r.out), c.out) << c.why << "\n" << r.out;
    }
    if (c.errHas.empty()) {
      EXPECT_EQ(r.err, "") << c.why;
    } else {
      EXPECT_NE(r.err.find(c.errHas), std::string::npos) << c.why << ": " << r.err;
    }
    // Only status 1 is held to the rule for message endings; the unknown option ends with 2 and
    // isn't.
    if (c.exitCode == 1) ExpectErrorReport(r.err, c.why);

    if (c.exitCode == 0 && c.args.empty() && *c.tableFile) {
      ExpectAdjusted(table);
    } else if (!table.empty()) {
      // Covers failed runs as well as the successful one on an empty table, which has nothing to
      // adjust.
      EXPECT_TRUE(testsupport::ReadFile(table) == before) << c.why << ": the file changed";
    }
  }
}

TEST(Cli, HelpIsPortuguese) {
  TempDir dir;
  // The directory has no settings file, and still stderr must stay empty: help is printed without
  // the note about default settings.
  const testsupport::ProcessResult r = RunCli(dir.path(), {"--help"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out.rfind("Uso: ajustar-cgc-cli", 0), 0u) << r.out;
  // The Portuguese word is split after \xB5 because the next letter, e, is a hex digit and would
  // become part of the escape.
  for (const char* words : {"Processo realizado com sucesso", "Halvoren.ini",
                            "Op\xC3\xA7\xC3\xB5"
                            "es:",
                            "aliases.ini", "~/.config/ajustar-cgc/", "/etc/ajustar-cgc/", "--version"})
    EXPECT_NE(r.out.find(words), std::string::npos) << words;
  EXPECT_EQ(r.err, "");
}

TEST(Cli, VersionIsTheProjects) {
  TempDir dir;
  const testsupport::ProcessResult r = RunCli(dir.path(), {"--version"});
  EXPECT_EQ(r.exitCode, 0);
  // The version macro has to be a string literal supplied by the build. The comparison is exact,
  // so no extra line may be printed.
  EXPECT_EQ(r.out, std::string("ajustar-cgc-cli ") + AJC_PROJECT_VERSION + "\n");
  EXPECT_EQ(r.err, "");
}

// The alias the settings name is in neither alias file: the error says which
// files were searched and which of them are missing.
TEST(Cli, AnUnknownAliasNamesTheFilesSearched) {
  TempDir dir;
  testsupport::WriteFile(dir.file("Halvoren.ini"), "[BDados]\nTipo=MSSQL\nCaminho=Fornec\n");
  // The user's alias file is created with a different alias in it, while the etc directory is
  // never made. That is why only the second path in the message carries "(not found)".
  std::filesystem::create_directories(dir.file("config/ajustar-cgc"));
  testsupport::WriteFile(dir.file("config/ajustar-cgc/aliases.ini"), "[Outro]\nDRIVER=MSSQL\n");
  const testsupport::ProcessResult r =
      RunCli(dir.path(), {},
             {{"XDG_CONFIG_HOME", dir.file("config")}, {"AJUSTAR_CGC_SYSCONFDIR", dir.file("etc")}});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "Unknown database alias: Fornec. Alias files searched: " +
                       dir.file("config/ajustar-cgc/aliases.ini") + " and " + dir.file("etc/aliases.ini") +
                       " (not found)\n");
}

TEST(Cli, LowerCaseStandardUsesTheWorkingDirectory) {
  // "standard" matches no kind: no PATH line, so the engine's own default,
  // the working directory, holds the table. Legal, and said on stderr.
  TempDir dir;
  // The path given here doesn't hold the table. The run can succeed only by ignoring it and using
  // the working directory, where the table is written next.
  testsupport::WriteHalvorenIni(dir.path(), {.tipo = "standard", .caminho = "/nao/usado"});
  WriteSupplierTable(dir.file("Cad_Fornecedores.DB"), kRows);
  const testsupport::ProcessResult r =
      RunCli(dir.path(), {}, {{"XDG_CONFIG_HOME", dir.file("config")}});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(FirstLine(r.out), kSuccess);
  // The whole of stderr is compared, so the notice must be the only thing written there although
  // the run succeeds.
  EXPECT_EQ(r.err, "ajustar-cgc-cli: o Tipo \"standard\" de " + dir.file("Halvoren.ini") +
                       " n\xC3\xA3o \xC3\xA9 Standard, Interbase nem MSSQL; usado o padr\xC3\xA3o: as tabelas "
                       "Paradox do diret\xC3\xB3rio atual, " + dir.path() + ".\n");
  ExpectAdjusted(dir.file("Cad_Fornecedores.DB"));
}

// No settings file anywhere: the defaults, and stderr says which kind and
// which directory they are.
TEST(Cli, NoSettingsFileSaysTheDefaultsWereTaken) {
  TempDir dir;
  const testsupport::ProcessResult r =
      RunCli(dir.path(), {"--dry-run"}, {{"XDG_CONFIG_HOME", dir.file("config")}});
  // The default directory has no table to open, so even a dry run ends with the general error
  // status and not with 6.
  EXPECT_EQ(r.exitCode, 1);
  const std::string note = "ajustar-cgc-cli: nenhum Halvoren.ini em " + dir.path() + " nem em " +
                           dir.file("config/ajustar-cgc") +
                           "; usados os valores padr\xC3\xA3o: Tipo Standard, tabelas Paradox em "
                           "C:\\Sistemas\\Dados.\n";
  // The note has to come first, before the reason for the failure, so it is tested as a prefix.
  EXPECT_EQ(r.err.rfind(note, 0), 0u) << r.err;
  EXPECT_GT(r.err.size(), note.size()) << "and then why the table could not be opened";
}

// What a script may rely on is documented alike in --help and in the manual
// page: every option, and every exit status with its meaning.
TEST(Cli, HelpAndTheManualPageAgree) {
  TempDir dir;
  const std::string help = RunCli(dir.path(), {"--help"}).out;
  // The manual is found relative to the path this source was compiled from, so the test needs the
  // source tree at run time.
  std::string manual = testsupport::ReadFile(
      (std::filesystem::path(__FILE__).parent_path() / "../../man/ajustar-cgc-cli.1").string());
  ASSERT_FALSE(manual.empty());
  // Manual pages write a literal hyphen as \-, so these are turned into plain ones before the
  // texts are compared.
  manual = std::regex_replace(manual, std::regex(R"(\\-)"), "-");
  // Each meaning must appear word for word in both texts, so rewording one means changing the
  // help, the manual and this list together.
  const std::pair<int, const char*> statuses[] = {
      {0, "feito"},
      {1, "erro: uma linha travada ou alterada por outro usu\xC3\xA1rio"},
      {2, "op\xC3\xA7\xC3\xB5" "es inv\xC3\xA1lidas"},
      {3, "o servidor n\xC3\xA3o responde ou a conex\xC3\xA3o caiu: tente de novo mais tarde"},
      {4, "--undo deixou linhas sem desfazer"},
      {5, "--report encontrou linhas suspeitas"},
      {6, "--dry-run: o ajuste seria recusado"},
      {130, "parado por SIGINT"},
      {143, "parado por SIGTERM"},
  };
  for (const auto& [status, meaning] : statuses) {
    SCOPED_TRACE(status);
    const std::string code = std::to_string(status);
    // Puts a backslash before characters with a meaning in a pattern, so "--undo" becomes
    // "\-\-undo" and is matched literally.
    const std::string literal = std::regex_replace(meaning, std::regex(R"([-.+()])"), R"(\$&)");
    EXPECT_TRUE(std::regex_search(help, std::regex("\n  " + code + " +" + literal))) << help;
    EXPECT_NE(manual.find(".B " + code + "\n" + meaning), std::string::npos);
  }
  std::istringstream lines(help);
  int options = 0;
  for (std::string line; std::getline(lines, line);) {
    std::smatch option;
    // Only lines with exactly two spaces before the two hyphens introduce an option; continuation
    // lines and status lines are skipped.
    if (!std::regex_search(line, option, std::regex("^  (--[a-z-]+)"))) continue;
    ++options;
    // The manual may set an option in .B, or in .BI when an argument follows. The \b keeps a name
    // from matching the beginning of a longer word.
    const std::regex described("\n\\.BI? " + option[1].str() + "\\b");
    EXPECT_TRUE(std::regex_search(manual, described)) << option[1];
  }
  // Shows that the pattern found the options at all; a new option in the help needs this number
  // raised.
  EXPECT_EQ(options, 11);
}

TEST(Cli, TheDemoTableRunsAndPrints) {
  TempDir dir;
  const std::string demo = dir.file("demo");
  ASSERT_EQ(RunProcess(AJC_MAKE_DEMO_TABLE_PATH, {demo}, dir.path()).exitCode, 0);
  const std::string table = demo + "/Cad_Fornecedores.DB";
  const std::vector<SupplierRow> before = ReadSupplierTable(table);
  // Suppliers up to 025 are looked up further down, so the demo needs at least that many rows.
  ASSERT_GE(before.size(), 25u);
  // The demo must not be stored in supplier-code order.
  EXPECT_FALSE(std::is_sorted(
      before.begin(), before.end(),
      [](const SupplierRow& a, const SupplierRow& b) { return a.fornecedor < b.fornecedor; }));
  EXPECT_EQ(testsupport::ReadFile(demo + "/Halvoren.ini"),
            "[BDados]\r\nTipo=Standard\r\nCaminho=" + demo + "\r\n");

  const testsupport::ProcessResult printed = RunProcess(AJC_PRINT_TABLE_PATH, {table}, dir.path());
  EXPECT_EQ(printed.exitCode, 0) << printed.err;
  // The printed table is compared with the rows read before the adjustment, so printing has to
  // come before the run below.
  for (const SupplierRow& r : before)
    EXPECT_NE(printed.out.find("\"" + r.cgc + "\""), std::string::npos) << r.fornecedor;

  // The demo directory is the working directory, so the program picks up the Halvoren.ini created
  // together with the table.
  const testsupport::ProcessResult run =
      RunCli(demo, {}, {{"XDG_CONFIG_HOME", dir.file("config")}});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(FirstLine(run.out), kSuccess);
  const std::vector<SupplierRow> after = ReadSupplierTable(table);
  ASSERT_EQ(after.size(), before.size());
  EXPECT_EQ(RowOf(after, "003").cgc, "123.456.789-01");
  EXPECT_EQ(RowOf(after, "003").tipo, "F");
  EXPECT_EQ(RowOf(after, "021").tipo, "J");  // a J on 11 digits stays
  EXPECT_EQ(RowOf(after, "025").tipo, "");   // no CGC: never visited
}

}  // namespace
