// ajustar-cgc-cli's dry run, journal and undo, and report, as a real process on
// real Paradox tables.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/Child.h"
#include "tests/run/SupplierTable.h"
#include "tests/support/TempDir.h"
#include "tests/support/WorkDir.h"

namespace {

using testsupport::ReadFile;
using testsupport::ReadSupplierTable;
using testsupport::RowOf;
using testsupport::RunCli;
using testsupport::SupplierRow;
using testsupport::TempDir;
using testsupport::WriteSupplierTable;

const std::vector<SupplierRow> kRows = {
    {"003", "12345678000195", "", "Tr\xEAs"},
    {"001", "12345678909", "", "Um"},
    {"00\xE3", "11.222.333/0001-81", "J", "Acentuado"},  // already masked: nothing to do
    {"004", "", "", "Sem CGC"},
    {"002", "123456789012", "F", "Doze"},
    {"\xC7" "05", " 529.982.247-25 ", "J", "J fica J"},  // a code in Windows-1252
};

struct Workspace {
  TempDir dir;
  std::string table = dir.file("Cad_Fornecedores.DB");
  Workspace() {
    WriteSupplierTable(table, kRows);
    testsupport::WriteHalvorenIni(dir.path(), {.tipo = "Standard", .caminho = dir.path()});
  }
  testsupport::ProcessResult Cli(const std::vector<std::string>& args) const {
    return RunCli(dir.path(), args, {{"XDG_CONFIG_HOME", dir.path()}});
  }
};

TEST(CliExtras, DryRunShowsTheChangesAndWritesNothing) {
  Workspace w;
  const std::string before = ReadFile(w.table);
  const auto r = w.Cli({"--dry-run"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(ReadFile(w.table), before);
  // Values are shown in UTF-8, converted from the table's code page.
  EXPECT_NE(r.out.find("001: CGC \"12345678909\" -> \"123.456.789-09\", Tipo (vazio) -> \"F\""),
            std::string::npos) << r.out;
  EXPECT_NE(r.out.find("003: CGC \"12345678000195\" -> \"12.345.678/0001-95\", Tipo (vazio) -> \"J\""),
            std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\xC3\x87" "05: CGC \" 529.982.247-25 \" -> \"529.982.247-25\", Tipo \"J\" -> \"J\""),
            std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("00\xC3\xA3:"), std::string::npos) << "an unchanged row was listed";
  EXPECT_NE(r.out.find("Linhas visitadas: 5; mudariam: 3; ficariam como estão: 2"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("ficariam como estão com 12 dígitos: 1"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("ficariam como estão com 14 dígitos: 1"), std::string::npos) << r.out;
}

TEST(CliExtras, JournalThenUndoRestoresTheEarlierBytes) {
  Workspace w;
  const std::string before = ReadFile(w.table);
  const std::string journal = w.dir.file("diario.csv");

  const auto run = w.Cli({"--journal", journal});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("Linhas visitadas: 5; alteradas: 3"), std::string::npos) << run.out;
  EXPECT_NE(ReadFile(w.table), before);
  EXPECT_EQ(ReadFile(journal),
            "fornecedor,cgc_antigo,cgc_novo,tipo_antigo,tipo_novo\n"
            "\"001\",\"12345678909\",\"123.456.789-09\",,\"F\"\n"
            "\"003\",\"12345678000195\",\"12.345.678/0001-95\",,\"J\"\n"
            "\"\xC3\x87" "05\",\" 529.982.247-25 \",\"529.982.247-25\",\"J\",\"J\"\n");

  const auto undo = w.Cli({"--undo", journal});
  ASSERT_EQ(undo.exitCode, 0) << undo.err;
  EXPECT_NE(undo.out.find("desfeitas: 3; não desfeitas: 0"), std::string::npos) << undo.out;
  EXPECT_EQ(ReadFile(w.table), before);
}

TEST(CliExtras, UndoSkipsARowChangedSinceTheRun) {
  Workspace w;
  const std::string journal = w.dir.file("diario.csv");
  ASSERT_EQ(w.Cli({"--journal", journal}).exitCode, 0);

  // Someone edits supplier 003 after the run.
  std::vector<SupplierRow> rows = ReadSupplierTable(w.table);
  for (SupplierRow& row : rows)
    if (row.fornecedor == "003") row.cgc = "99.999.999/0001-91";
  WriteSupplierTable(w.table, rows);

  const auto undo = w.Cli({"--undo", journal});
  ASSERT_EQ(undo.exitCode, 4) << undo.err;  // not every row undone
  EXPECT_NE(undo.out.find("Não desfeito (mudou desde o ajuste): 003"), std::string::npos) << undo.out;
  EXPECT_NE(undo.out.find("desfeitas: 2; não desfeitas: 1"), std::string::npos) << undo.out;
  rows = ReadSupplierTable(w.table);
  EXPECT_EQ(RowOf(rows, "003").cgc, "99.999.999/0001-91");
  EXPECT_EQ(RowOf(rows, "001").cgc, "12345678909");
  EXPECT_EQ(RowOf(rows, "001").tipo, "");
  EXPECT_EQ(RowOf(rows, "\xC7" "05").cgc, " 529.982.247-25 ");
}

TEST(CliExtras, ReportFlagsSuspiciousNumbersAndChangesNothing) {
  TempDir dir;
  const std::string table = dir.file("Cad_Fornecedores.DB");
  testsupport::WriteHalvorenIni(dir.path(), {.caminho = dir.path()});
  const std::vector<SupplierRow> rows = {
      {"001", "123.456.789-01", "", ""},      // wrong CPF check digits
      {"002", "11111111111111", "", ""},      // one repeated digit
      {"003", "1234567890", "", ""},          // a CPF without its leading zero
      {"004", "01000000106", "", ""},         // a CNPJ that lost three zeros
      {"005", "12.abc.345/01de-35", "", ""},  // a valid alphanumeric CNPJ keeps its letters
      {"006", "12.ABC.345/01DE-36", "", ""},  // ... one with wrong check digits would lose them
      {"007", "529.982.247-25", "F", ""},     // clean
  };
  WriteSupplierTable(table, rows);
  const std::string before = ReadFile(table);
  const auto r = RunCli(dir.path(), {"--report"}, {{"XDG_CONFIG_HOME", dir.path()}});
  ASSERT_EQ(r.exitCode, 5) << r.err;  // suspect rows found
  EXPECT_EQ(ReadFile(table), before);
  const char* const expected[] = {
      "001: CGC \"123.456.789-01\"; dígitos verificadores errados",
      "002: CGC \"11111111111111\"; um só dígito repetido",
      "003: CGC \"1234567890\"; perdeu zeros à esquerda",
      "004: CGC \"01000000106\"; CNPJ sem zeros à esquerda: seria marcado como CPF",
      "006: CGC \"12.ABC.345/01DE-36\"; CNPJ alfanumérico com dígitos verificadores errados: o "
      "ajuste apagaria as letras",
  };
  for (const char* line : expected) EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
  EXPECT_EQ(r.out.find("005:"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("007:"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Linhas visitadas: 7; suspeitas: 5"), std::string::npos) << r.out;
}

TEST(CliExtras, ReportOnACleanTableFlagsNothing) {
  Workspace w;
  const auto r = w.Cli({"--report"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("suspeitas: 0"), std::string::npos) << r.out;
}

TEST(CliExtras, ConflictingOptionsAreRefused) {
  Workspace w;
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--dry-run", "--report"}, {"--dry-run", "--journal", "x.csv"},
        {"--undo", "a.csv", "--journal", "b.csv"}, {"--journal"}}) {
    const auto r = w.Cli(args);
    EXPECT_EQ(r.exitCode, 2) << args[0];
  }
}

}  // namespace
