// ajustar-cgc-cli's dry run, journal and undo, and report, as a real process on
// real Paradox tables; their CSV form and exit statuses.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/Child.h"
#include "tests/run/SupplierTable.h"
#include "tests/support/OtherProcessLock.h"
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

// Six suppliers, deliberately not in code order: 003 comes first here, while the journal and the
// CSV listing are expected to start with 001. The tool counts only five as visited, because 004
// has an empty CGC. Of those, 001, 003 and Ç05 change, while 00ã and 002 (12 digits) stay as they
// are. Several tests below pin these totals, so adding or altering a row means updating them all.
const std::vector<SupplierRow> kRows = {
    {"003", "12345678000195", "", "Tr\xEAs"},
    {"001", "12345678909", "", "Um"},
    {"00\xE3", "11.222.333/0001-81", "J", "Acentuado"},  // already masked: nothing to do
    {"004", "", "", "Sem CGC"},
    {"002", "123456789012", "F", "Doze"},
    {"\xC7" "05", " 529.982.247-25 ", "J", "J fica J"},  // a code in Windows-1252
};

// Rows some of which a report finds suspect.
const std::vector<SupplierRow> kSuspect = {
    {"001", "123.456.789-01", "", ""},  // wrong check digits
    {"002", "529.982.247-25", "F", ""},
};

// A directory holding one supplier table and the ini that points at it, built anew for each test
// or case so that one run's writes can't reach the next. dir has to stay declared before table:
// members are initialised in declaration order, and table's path is made from dir.
struct Workspace {
  TempDir dir;
  std::string table = dir.file("Cad_Fornecedores.DB");
  // A CGC column of 20 holds either mask, 14 characters for a CPF and 18 for a CNPJ. Tests that
  // need a value not to fit pass 14.
  explicit Workspace(const std::vector<SupplierRow>& rows = kRows, int cgcSize = 20) {
    WriteSupplierTable(table, rows, cgcSize);
    testsupport::WriteHalvorenIni(dir.path(), {.tipo = "Standard", .caminho = dir.path()});
  }
  // Runs the tool in the workspace's directory, with XDG_CONFIG_HOME pointing there too, so that
  // configuration looked up through it comes from the test and not from the home of whoever runs
  // it.
  testsupport::ProcessResult Cli(const std::vector<std::string>& args) const {
    return RunCli(dir.path(), args, {{"XDG_CONFIG_HOME", dir.path()}});
  }
};

TEST(CliExtras, DryRunShowsTheChangesAndWritesNothing) {
  Workspace w;
  const std::string before = ReadFile(w.table);
  const auto r = w.Cli({"--dry-run"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // Comparing the whole file, not just the rows, also catches a write that leaves the values alone
  // but touches the header or rewrites a block.
  EXPECT_EQ(ReadFile(w.table), before);
  // Values are shown in UTF-8, converted from the table's code page.
  EXPECT_NE(r.out.find("001: CGC \"12345678909\" -> \"123.456.789-09\", Tipo (vazio) -> \"F\""),
            std::string::npos) << r.out;
  EXPECT_NE(r.out.find("003: CGC \"12345678000195\" -> \"12.345.678/0001-95\", Tipo (vazio) -> \"J\""),
            std::string::npos) << r.out;
  // The stored byte C7 is Ç in Windows-1252 and comes out as C3 87 in UTF-8. The literal is split
  // after \x87 because a hex escape takes in as many hex digits as follow, and "05" would become
  // part of it. Tipo stays J although the number has a CPF's 11 digits: a Tipo already filled in
  // is kept.
  EXPECT_NE(r.out.find("\xC3\x87" "05: CGC \" 529.982.247-25 \" -> \"529.982.247-25\", Tipo \"J\" -> \"J\""),
            std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("00\xC3\xA3:"), std::string::npos) << "an unchanged row was listed";
  // 3 + 2 = 5 of the six rows; 004, with no CGC, is in none of the totals.
  EXPECT_NE(r.out.find("Linhas visitadas: 5; mudariam: 3; ficariam como estão: 2"), std::string::npos)
      << r.out;
  // Digits are counted without the mask: 002 holds 12 bare digits, and 00ã's 11.222.333/0001-81
  // holds 14.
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
  // Without this check, a run that wrote nothing would also pass the final comparison with the
  // earlier bytes.
  EXPECT_NE(ReadFile(w.table), before);
  // Comparing the whole text pins the order of the rows, the UTF-8 and the quoting: values are
  // quoted, while an empty Tipo is left as nothing between two commas. The spaces around Ç05's old
  // CGC must survive here, since undo has to put them back.
  EXPECT_EQ(ReadFile(journal),
            "fornecedor,cgc_antigo,cgc_novo,tipo_antigo,tipo_novo\n"
            "\"001\",\"12345678909\",\"123.456.789-09\",,\"F\"\n"
            "\"003\",\"12345678000195\",\"12.345.678/0001-95\",,\"J\"\n"
            "\"\xC3\x87" "05\",\" 529.982.247-25 \",\"529.982.247-25\",\"J\",\"J\"\n");

  const auto undo = w.Cli({"--undo", journal});
  ASSERT_EQ(undo.exitCode, 0) << undo.err;
  EXPECT_NE(undo.out.find("desfeitas: 3; não desfeitas: 0"), std::string::npos) << undo.out;
  // Byte equality asks more than equal values: the blank Tipo of 001 and 003 and the spaces around
  // Ç05's number must return exactly.
  EXPECT_EQ(ReadFile(w.table), before);
}

TEST(CliExtras, UndoSkipsARowChangedSinceTheRun) {
  Workspace w;
  const std::string journal = w.dir.file("diario.csv");
  ASSERT_EQ(w.Cli({"--journal", journal}).exitCode, 0);

  // Someone edits supplier 003 after the run.
  std::vector<SupplierRow> rows = ReadSupplierTable(w.table);
  // The journal's cgc_novo for 003 is 12.345.678/0001-95. Once the table holds something else,
  // undo can't put the old value back without losing the later edit, so it must leave the row
  // alone.
  for (SupplierRow& row : rows)
    if (row.fornecedor == "003") row.cgc = "99.999.999/0001-91";
  WriteSupplierTable(w.table, rows);

  const auto undo = w.Cli({"--undo", journal});
  // Status 4 doesn't mean that undo stopped: the other two of the journal's three rows are still
  // restored, as the checks below confirm.
  ASSERT_EQ(undo.exitCode, 4) << undo.err;  // not every row undone
  EXPECT_NE(undo.out.find("Não desfeito (mudou desde o ajuste): 003"), std::string::npos) << undo.out;
  EXPECT_NE(undo.out.find("desfeitas: 2; não desfeitas: 1"), std::string::npos) << undo.out;
  rows = ReadSupplierTable(w.table);
  EXPECT_EQ(RowOf(rows, "003").cgc, "99.999.999/0001-91");
  EXPECT_EQ(RowOf(rows, "001").cgc, "12345678909");
  EXPECT_EQ(RowOf(rows, "001").tipo, "");
  // Rows read back carry the table's own bytes, so the code is looked up as Windows-1252 C7, not
  // in the UTF-8 that the tool prints.
  EXPECT_EQ(RowOf(rows, "\xC7" "05").cgc, " 529.982.247-25 ");
}

TEST(CliExtras, ReportFlagsSuspiciousNumbersAndChangesNothing) {
  TempDir dir;
  const std::string table = dir.file("Cad_Fornecedores.DB");
  testsupport::WriteHalvorenIni(dir.path(), {.caminho = dir.path()});
  // 003 and 004 become valid only once their zeros are restored. 01234567890 is a valid CPF, and
  // 00001000000106 a valid CNPJ. As the CPF it looks like, 01000000106 fails: its second check
  // digit would have to be 9, not 6.
  const std::vector<SupplierRow> rows = {
      {"001", "123.456.789-01", "", ""},      // wrong CPF check digits
      {"002", "11111111111111", "", ""},      // one repeated digit
      {"003", "1234567890", "", ""},          // a CPF without its leading zero
      {"004", "01000000106", "", ""},         // a CNPJ that lost three zeros
      {"005", "12.abc.345/01de-35", "", ""},  // a valid alphanumeric CNPJ keeps its letters
      {"006", "12.ABC.345/01DE-36", "", ""},  // ... one with wrong check digits is left as stored
      {"007", "529.982.247-25", "F", ""},     // clean
  };
  WriteSupplierTable(table, rows);
  const std::string before = ReadFile(table);
  const auto r = RunCli(dir.path(), {"--report"}, {{"XDG_CONFIG_HOME", dir.path()}});
  // Finding suspect rows is a result and not a failure, but it still has its own status so that a
  // script can notice it.
  ASSERT_EQ(r.exitCode, 5) << r.err;  // suspect rows found
  EXPECT_EQ(ReadFile(table), before);
  // Each with what the run would do to it.
  const char* const expected[] = {
      "001: CGC \"123.456.789-01\"; dígitos verificadores errados; o ajuste deixaria o CGC como está "
      "e daria Tipo \"F\"\n",
      "002: CGC \"11111111111111\"; um só dígito repetido; o ajuste gravaria o CNPJ "
      "11.111.111/1111-11, com Tipo \"J\"\n",
      "003: CGC \"1234567890\"; perdeu zeros à esquerda (válido com eles); o ajuste deixaria o CGC "
      "como está\n",
      "004: CGC \"01000000106\"; CNPJ sem zeros à esquerda: seria marcado como CPF; o ajuste gravaria o "
      "CPF 010.000.001-06, com Tipo \"F\"\n",
      "006: CGC \"12.ABC.345/01DE-36\"; CNPJ alfanumérico com dígitos verificadores errados; o ajuste "
      "deixaria o CGC como está\n",
  };
  // The expected lines end in a line end, so extra text after the verdict would fail the test as
  // well.
  for (const char* line : expected) EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
  EXPECT_EQ(r.out.find("005:"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("007:"), std::string::npos) << r.out;
  // Suspect are 001 to 004 and 006. The report judges the number and not its format, so 005's
  // lower-case letters don't count against it.
  EXPECT_NE(r.out.find("Linhas visitadas: 7; suspeitas: 5"), std::string::npos) << r.out;
}

TEST(CliExtras, AlphanumericCnpjsThatSpellALabelOrStandInTextAreMaskedAndTyposLeftAsStored) {
  TempDir dir;
  const std::string table = dir.file("Cad_Fornecedores.DB");
  testsupport::WriteHalvorenIni(dir.path(), {.caminho = dir.path()});
  // The column is 40 wide because 007 holds two masked CNPJs and a space, 18 + 1 + 18 = 37
  // characters. "CPF" and 11 digits make 14 characters, a CNPJ's length, so the check digits have
  // to decide. In 001 they fit only the CNPJ reading: the 11 digits alone would need 2 where they
  // have 9. In 006 both readings are valid, and in 008 neither is.
  WriteSupplierTable(table,
                     {
                         {"001", "CPF46813222094", "", ""},
                         {"002", "AB.C12.345/6789-01", "", ""},
                         {"003", "AB.1C2.345/6789-97\xA0", "", ""},  // a no-break space in Windows-1252
                         {"004", "(ab.1c2.345/6789-97) matriz", "", ""},
                         {"005", "12.345.678/OOO1-95", "", ""},
                         {"006", "CPF69100000302", "", ""},
                         {"007", "AB.1C2.345/6789-97 12.ABC.345/01DE-35", "", ""},
                         {"008", "CPF12345678901", "", ""},
                     },
                     40);
  const auto cli = [&](const std::vector<std::string>& args) {
    return RunCli(dir.path(), args, {{"XDG_CONFIG_HOME", dir.path()}});
  };

  // The report and the dry run have to come before the real run, since they describe the values as
  // first stored.
  const auto report = cli({"--report"});
  ASSERT_EQ(report.exitCode, 5) << report.err;  // suspect rows listed
  const char* const listed[] = {
      "002: CGC \"AB.C12.345/6789-01\"; CNPJ alfanumérico com dígitos verificadores errados; o ajuste "
      "deixaria o CGC como está\n",
      "005: CGC \"12.345.678/OOO1-95\"; CNPJ alfanumérico com dígitos verificadores errados; o ajuste "
      "deixaria o CGC como está\n",
      "006: CGC \"CPF69100000302\"; válido de dois jeitos: como CNPJ alfanumérico, com as letras do "
      "rótulo, e como CPF, só com os dígitos; o ajuste deixaria o CGC como está\n",
      "007: CGC \"AB.1C2.345/6789-97 12.ABC.345/01DE-35\"; mais de um CNPJ válido no mesmo valor, um "
      "deles alfanumérico; o ajuste deixaria o CGC como está\n",
      "008: CGC \"CPF12345678901\"; dígitos verificadores errados; o ajuste apagaria as letras e gravaria "
      "os 11 dígitos como CPF 123.456.789-01, com Tipo \"F\"\n",
  };
  for (const char* line : listed)
    EXPECT_NE(report.out.find(line), std::string::npos) << line << "\n" << report.out;
  // The three rows not listed are 001, 003 and 004: a no-break space or words around a single
  // valid CNPJ don't make it suspect.
  EXPECT_NE(report.out.find("Linhas visitadas: 8; suspeitas: 5"), std::string::npos) << report.out;

  const auto dry = cli({"--dry-run"});
  // Suspect rows don't affect the dry run's status; the same table has just given 5 under
  // --report.
  ASSERT_EQ(dry.exitCode, 0) << dry.err;
  EXPECT_NE(dry.out.find("001: CGC \"CPF46813222094\" -> \"CP.F46.813/2220-94\", Tipo (vazio) -> \"J\""),
            std::string::npos) << dry.out;
  EXPECT_EQ(dry.out.find("002:"), std::string::npos) << dry.out;

  const auto run = cli({});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::vector<SupplierRow> rows = ReadSupplierTable(table);
  // What the table must hold after the run. Rows that could be read in more than one way, or whose
  // letters fit no valid CNPJ, keep both their CGC and their blank Tipo. 008 is the exception: its
  // letters are dropped and its 11 digits masked, although the check digits are wrong.
  const struct {
    const char* fornecedor;
    const char* cgc;
    const char* tipo;
  } after[] = {
      {"001", "CP.F46.813/2220-94", "J"},
      {"002", "AB.C12.345/6789-01", ""},
      {"003", "AB.1C2.345/6789-97", "J"},
      {"004", "AB.1C2.345/6789-97", "J"},
      {"005", "12.345.678/OOO1-95", ""},
      {"006", "CPF69100000302", ""},
      {"007", "AB.1C2.345/6789-97 12.ABC.345/01DE-35", ""},
      {"008", "123.456.789-01", "F"},
  };
  for (const auto& a : after) {
    EXPECT_EQ(RowOf(rows, a.fornecedor).cgc, a.cgc) << a.fornecedor;
    EXPECT_EQ(RowOf(rows, a.fornecedor).tipo, a.tipo) << a.fornecedor;
  }
  // The four are 001, 003, 004 and 008. Suspect and unchanged are separate matters, as 008 is both
  // reported and altered.
  EXPECT_NE(run.out.find("alteradas: 4"), std::string::npos) << run.out;
}

TEST(CliExtras, ReportOnACleanTableFlagsNothing) {
  Workspace w;
  const auto r = w.Cli({"--report"});
  // Numbers without a mask, the 12-digit one in 002 and the empty CGC of 004 aren't suspect in
  // themselves.
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("suspeitas: 0"), std::string::npos) << r.out;
}

TEST(CliExtras, ConflictingOptionsAreRefused) {
  Workspace w;
  // Besides pairs that clash, these cover an option without its value, an empty value, an option
  // given twice, and --resumo or --csv without a mode that produces a listing. The first list
  // names its type because the element type can't be deduced from nested braces alone.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--dry-run", "--report"}, {"--dry-run", "--journal", "x.csv"},
        {"--undo", "a.csv", "--journal", "b.csv"}, {"--journal"}, {"--resumo"}, {"--csv", "a.csv"},
        {"--undo", "a.csv", "--resumo"}, {"--report", "--csv"}, {"--report", "--csv", ""},
        {"--dry-run", "--csv", "a.csv", "--csv", "b.csv"}, {"--quiet", "--resumo"}}) {
    const auto r = w.Cli(args);
    EXPECT_EQ(r.exitCode, 2) << args[0];
  }
}


// In 14 characters a CPF's mask fits, a CNPJ's does not.
const std::vector<SupplierRow> kTooNarrow = {
    {"001", "12345678909", "", ""},
    {"002", "12345678000195", "", ""},
};

// Record `index` (file order) of a table WriteSupplierTable made, all in its first block.
uint64_t RecordOffset(int index, int cgcSize) {
  // With a 20-character CGC a record takes 3 + 20 + 1 + 40 = 64 bytes, so record 5 starts at 0x800
  // + 6 + 320 = 2374. These widths must follow the table that WriteSupplierTable makes; otherwise
  // the lock falls on other bytes and the locked-row case tests nothing.
  return 0x800 + 6 + static_cast<uint64_t>(index) * (3 + cgcSize + 1 + 40);
}

// Each outcome its own status, so that a script tells "look at the data" from
// "all done"; the servers' "try again later" is in the Firebird tests.
TEST(CliExtras, EachOutcomeHasItsExitStatus) {
  // One run and what it must return. rows points at the lists above, which outlive the table of
  // cases. An empty errHas is a check in its own right: stderr must then be empty.
  struct Case {
    const char* why;
    std::vector<std::string> args;
    const std::vector<SupplierRow>* rows;
    int cgcSize;
    int lockedRow;  // held by another process, in file order; -1: none
    int status;
    const char* errHas;
  } const cases[] = {
      {"a run that did it all", {}, &kRows, 20, -1, 0, ""},
      {"a row another program holds", {}, &kRows, 20, 5, 1,
       "Record locked by another user.\nFornecedor '\xC3\x87" "05'"},  // the code in UTF-8
      {"a table that would refuse a row", {}, &kTooNarrow, 14, -1, 1, "'CGC'"},
      {"the dry run of a table that takes every row", {"--dry-run"}, &kRows, 20, -1, 0, ""},
      {"the dry run of one that would refuse a row", {"--dry-run"}, &kTooNarrow, 14, -1, 6, ""},
      {"a report that finds nothing", {"--report"}, &kRows, 20, -1, 0, ""},
      {"a report that finds suspect rows", {"--report"}, &kSuspect, 20, -1, 5, ""},
      {"the dry run held up by a lock it never takes", {"--dry-run"}, &kRows, 20, 0, 0, ""},
      {"options that don't go together", {"--undo", "a.csv", "--csv", "b.csv"}, &kRows, 20, -1, 2,
       "--csv"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // A new table for each case, since the plain runs alter theirs.
    Workspace w(*c.rows, c.cgcSize);
    // Declared after the workspace so that it is destroyed first, releasing the lock before the
    // workspace it lies in goes.
    std::optional<testsupport::OtherProcessLock> lock;
    if (c.lockedRow >= 0) {
      lock.emplace(w.table, RecordOffset(c.lockedRow, c.cgcSize));
      // If the lock weren't held, the run would simply succeed and the mismatch in status would
      // point at the wrong cause. The dry-run case would pass without having shown anything.
      ASSERT_TRUE(lock->Locked());
    }
    const auto r = w.Cli(c.args);
    EXPECT_EQ(r.exitCode, c.status) << r.out << r.err;
    if (*c.errHas == '\0') {
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_NE(r.err.find(c.errHas), std::string::npos) << r.err;
    }
  }
}

TEST(CliExtras, ResumoGivesTheSummaryOnly) {
  Workspace w(kSuspect);
  for (const char* mode : {"--dry-run", "--report"}) {
    SCOPED_TRACE(mode);
    const auto whole = w.Cli({mode});
    const auto summary = w.Cli({mode, "--resumo"});
    ASSERT_EQ(summary.exitCode, whole.exitCode) << summary.err;
    // ": CGC " appears in each listed row and not in the totals, so its absence shows that no row
    // was listed.
    EXPECT_EQ(summary.out.find(": CGC "), std::string::npos) << summary.out;
    // The summary is what follows the listing.
    ASSERT_GT(whole.out.size(), summary.out.size());
    // Relies on the size check just above: if the summary were the longer of the two, the unsigned
    // subtraction would wrap round and substr would throw.
    EXPECT_EQ(whole.out.substr(whole.out.size() - summary.out.size()), summary.out);
    // rfind with position 0 can only match at the very start, so this is a "starts with" test; the
    // CSV tests use it too.
    EXPECT_EQ(summary.out.rfind("Linhas visitadas: 2;", 0), 0u) << summary.out;
  }
}

// A value holding a line end, a tab, a quote or another control character
// stays on its row's one line, and no two values read alike.
TEST(CliExtras, ListingsShowControlCharactersEscaped) {
  // All four hold the same 11 digits, 52998224725, so the proposed value is the same and only the
  // display of the old one differs. A backslash has to be doubled, or a stored "\x7F" typed as
  // text would look just like the byte 7F.
  Workspace w({
      {"1\n2", "\t529.982.247-25\r\n", "", ""},
      {"013", "529\"982\x01" "247-25", "", ""},
      {"014", "529\\982.247-25\x7F", "", ""},
      {"015", "529.982.247-25 \x81", "", ""},  // Windows-1252 has no character for 0x81: U+0081
  });
  const auto r = w.Cli({"--dry-run"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const char* const expected[] = {
      "1\\n2: CGC \"\\t529.982.247-25\\r\\n\" -> \"529.982.247-25\", Tipo (vazio) -> \"F\"\n",
      "013: CGC \"529\\\"982\\x01247-25\" -> \"529.982.247-25\", Tipo (vazio) -> \"F\"\n",
      "014: CGC \"529\\\\982.247-25\\x7F\" -> \"529.982.247-25\", Tipo (vazio) -> \"F\"\n",
      "015: CGC \"529.982.247-25 \\u0081\" -> \"529.982.247-25\", Tipo (vazio) -> \"F\"\n",
  };
  for (const char* line : expected) EXPECT_NE(r.out.find(line), std::string::npos) << line << r.out;
  // The cast matters where char is signed: the bytes of UTF-8 letters such as those in "não" would
  // be negative there and fail the comparison.
  for (const char c : r.out) EXPECT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 0x20) << int(c);
}

// The first five columns are the journal's. The last two set a listing apart, and a test below
// expects a file with only the journal's header to be refused as a target, so the two headers
// mustn't become the same.
constexpr const char* kCsvHeader = "fornecedor,cgc_antigo,cgc_novo,tipo_antigo,tipo_novo,situacao,motivo\n";

// The journal's columns and quoting, and the row's situation.
const std::string kDryRunCsv = std::string(kCsvHeader) +
    "\"001\",\"12345678909\",\"123.456.789-09\",,\"F\",\"mudaria\",\n"
    "\"003\",\"12345678000195\",\"12.345.678/0001-95\",,\"J\",\"mudaria\",\n"
    "\"\xC3\x87" "05\",\" 529.982.247-25 \",\"529.982.247-25\",\"J\",\"J\",\"mudaria\",\n";

TEST(CliExtras, CsvOnStdoutAndTheSummaryOnStderr) {
  Workspace w;
  const auto r = w.Cli({"--dry-run", "--csv", "-"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // Equality, not a search: one stray line on stdout would spoil the CSV for a program reading it
  // from a pipe. The two unchanged rows aren't in it.
  EXPECT_EQ(r.out, kDryRunCsv);
  EXPECT_EQ(r.err.rfind("Linhas visitadas: 5; mudariam: 3; ficariam como estão: 2\n", 0), 0u) << r.err;
}

TEST(CliExtras, CsvToAFileKeepsTheSummaryOnStdoutAndReplacesOnlyAListing) {
  // At 14 characters the two CPFs fit once masked and the CNPJ in 002 doesn't. The eleven ones in
  // 003 satisfy a CPF's check-digit sums (54 and 65 both leave 10 modulo 11, giving 1), so that
  // arithmetic alone wouldn't flag them.
  Workspace w({{"001", "12345678909", "", ""}, {"002", "12345678000195", "", ""},
               {"003", "11111111111", "", "a \"quoted\"\nname"}},
              14);
  const std::string csv = w.dir.file("lista.csv");
  for (int run = 1; run <= 2; ++run) {  // the second replaces the first
    SCOPED_TRACE(run);
    const auto r = w.Cli({"--dry-run", "--csv", csv});
    ASSERT_EQ(r.exitCode, 6) << r.err;  // 002's CNPJ mask does not fit
    EXPECT_EQ(r.out.find(": CGC "), std::string::npos) << "the rows went to the file: " << r.out;
    EXPECT_NE(r.out.find("falhariam: 1"), std::string::npos) << r.out;
    const std::string text = ReadFile(csv);
    // The expected text stops just after the quote that opens motivo: a reason must be given, but
    // its wording is left free.
    EXPECT_EQ(text.rfind(std::string(kCsvHeader) +
                             "\"001\",\"12345678909\",\"123.456.789-09\",,\"F\",\"mudaria\",\n"
                             "\"002\",\"12345678000195\",\"12.345.678/0001-95\",,\"J\",\"falharia\",\"",
                         0),
              0u)
        << text;
    struct stat st {};
    ASSERT_EQ(::stat(csv.c_str(), &st), 0);
    // The mask drops the file type bits and leaves the permissions. Only the owner may read or
    // write the listing, and that must still hold after the second run has replaced it.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  }
  // A listing left by the dry run may be replaced by the report's. 001 and 002 are valid numbers,
  // so the first row is now 003.
  const auto report = w.Cli({"--report", "--csv", csv});
  ASSERT_EQ(report.exitCode, 5) << report.err;
  EXPECT_EQ(ReadFile(csv).rfind(std::string(kCsvHeader) +
                                    "\"003\",\"11111111111\",\"111.111.111-11\",,\"F\",\"suspeita\",\"",
                                0),
            0u)
      << ReadFile(csv);

  // Anything but an earlier listing is refused and left as it was.
  const std::string journal = w.dir.file("diario.csv");
  testsupport::WriteFile(journal, "fornecedor,cgc_antigo,cgc_novo,tipo_antigo,tipo_novo\n");
  // The link leads to a genuine listing, which would be accepted under its own name, so here it is
  // the link itself that is refused.
  ASSERT_EQ(::symlink(csv.c_str(), w.dir.file("link.csv").c_str()), 0);
  for (const std::string& file : {journal, w.table, w.dir.file("link.csv")}) {
    SCOPED_TRACE(file);
    const std::string before = ReadFile(file);
    const auto r = w.Cli({"--dry-run", "--csv", file});
    // This table's dry run would end in 6 for the CNPJ that doesn't fit; 1 shows that the refused
    // file decided the outcome.
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("The CSV listing " + file + " was not used"), std::string::npos) << r.err;
    // Compared as a bool so that a failure doesn't print the table's raw bytes, as EXPECT_EQ
    // would.
    EXPECT_TRUE(ReadFile(file) == before);
  }
}

// cron mails whatever a job prints: a run that did all it was asked prints
// nothing, and one that did not prints what it always does.
TEST(CliExtras, QuietPrintsNothingWhenAllWasDone) {
  {
    Workspace w;
    const auto r = w.Cli({"--quiet", "--journal", w.dir.file("diario.csv")});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    // Silence alone would also fit a run that did nothing, so the table is checked for the new
    // value.
    EXPECT_EQ(RowOf(ReadSupplierTable(w.table), "001").cgc, "123.456.789-09");
    const auto undo = w.Cli({"--undo", w.dir.file("diario.csv"), "--quiet"});
    EXPECT_EQ(undo.exitCode, 0) << undo.err;
    EXPECT_EQ(undo.out, "");
  }
  Workspace w(kSuspect);
  const auto loud = w.Cli({"--report"});
  // The report writes nothing to the table, so both runs see the same rows and their output can be
  // compared whole. Status 5 counts as something to tell, and --quiet then holds nothing back.
  const auto quiet = w.Cli({"--report", "--quiet"});
  EXPECT_EQ(quiet.exitCode, 5);
  EXPECT_EQ(quiet.out, loud.out);
  EXPECT_NE(quiet.out.find("001: CGC "), std::string::npos) << quiet.out;
}

}  // namespace
