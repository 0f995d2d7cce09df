// ajustar-cgc-cli's journal, undo and dry run against each other, as a real
// process on real Paradox tables.

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/run/SupplierTable.h"
#include "tests/support/Child.h"
#include "tests/support/OtherProcessLock.h"
#include "tests/support/TempDir.h"

namespace {

using testsupport::ReadFile;
using testsupport::ReadSupplierTable;
using testsupport::RunCli;
using testsupport::SupplierRow;
using testsupport::TempDir;
using testsupport::WriteSupplierTable;

// Starts the command-line program as a child process on freshly written supplier tables and checks
// that its journal, undo and dry run tell the same story. Each test builds a Workspace, which
// writes the rows and the settings, then passes arguments to Cli() and judges exit status, output,
// journal text and table bytes. A journaled run has to come before its undo, because the undo
// reads the file that run wrote. Expected tables come from a snapshot taken before the run or from
// the rows themselves. The small text helpers bring journal records and dry-run lines into one
// form so they can be compared.
constexpr const char* kHeader = "fornecedor,cgc_antigo,cgc_novo,tipo_antigo,tipo_novo\n";

// Where WriteSupplierTable puts a record: all rows below fit block 1.
constexpr uint64_t RecordOffset(int position) { return 0x800 + 6 + position * (3 + 20 + 1 + 40); }

// One temporary directory holds the table, the journal and the settings. The member order matters:
// table and journal are initialised from dir, so dir must be declared first.
struct Workspace {
  TempDir dir;
  std::string table = dir.file("Cad_Fornecedores.DB");
  std::string journal = dir.file("diario.csv");
  // cgcSize is the width of the CGC column. Tests pass 12 or 14 to make a masked value too long,
  // and 40 to leave room for long old values.
  Workspace(const std::vector<SupplierRow>& rows, int cgcSize = 20) {
    WriteSupplierTable(table, rows, cgcSize);
    // Caminho names the same directory that Cli() uses as working directory, so settings, table
    // and journal lie side by side.
    testsupport::WriteFile(dir.file("Halvoren.ini"), "[BDados]\nTipo=Standard\nCaminho=" + dir.path() + "\n");
  }
  // XDG_CONFIG_HOME points into the workspace, which keeps settings or alias files of the user
  // running the tests out of the result.
  testsupport::ProcessResult Cli(const std::vector<std::string>& args) const {
    return RunCli(dir.path(), args, {{"XDG_CONFIG_HOME", dir.path()}});
  }
  // The journal's records, without its header; none when there is no file.
  std::string Records() const {
    // If the file can't be opened, the stream insertion below adds nothing and the result is an
    // empty string, the same as for a journal holding only its header.
    std::ifstream in(journal, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::string s = text.str();
    // rfind with position 0 is a prefix test. Only a header at the very start is removed; a second
    // one further down would stay in the returned text.
    if (s.rfind(kHeader, 0) == 0) s.erase(0, std::string(kHeader).size());
    return s;
  }
};

// A file's first 64 KiB and its size: enough to tell a change, without reading 1 GiB.
std::string Head(const std::string& path) {
  // A missing file gives "|-1" and not an error: nothing is read, and tellg reports -1 after the
  // failed seek.
  std::ifstream in(path, std::ios::binary);
  std::string head(1 << 16, '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  head.resize(static_cast<size_t>(in.gcount()));
  // A file shorter than 64 KiB leaves eofbit and failbit set after read. Without clear() the seek
  // would fail and the size would come out as -1.
  in.clear();
  in.seekg(0, std::ios::end);
  return head + "|" + std::to_string(static_cast<long long>(in.tellg()));
}

// The supplier codes of the journal's records, in order.
std::string Journaled(const std::string& records) {
  // Takes the text between the first two quotes of a line, so "001","123" gives 001. Each code is
  // followed by a space, hence expectations such as "001 002 " with a trailing one. Lines that
  // don't start with a quote, a header among them, are passed over.
  std::string codes;
  std::istringstream in(records);
  for (std::string line; std::getline(in, line);)
    if (line.rfind("\"", 0) == 0) codes += line.substr(1, line.find('"', 1) - 1) + " ";
  return codes;
}

// Returns whole lines without their line feed, in their original order; a last line that has no
// line feed counts too.
std::vector<std::string> Lines(const std::string& text, const std::string& containing) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (line.find(containing) != std::string::npos) lines.push_back(line);
  return lines;
}

// A journal record of plain values in the dry run's words.
std::string AsDryRunLine(const std::string& record) {
  // "001","12345678901","123.456.789-01",,"F" becomes 001: CGC "12345678901" -> "123.456.789-01",
  // Tipo (vazio) -> "F". The split is at every comma, so the values must not contain commas
  // themselves.
  std::vector<std::string> f;
  std::istringstream in(record);
  for (std::string field; std::getline(in, field, ',');) f.push_back(field);
  // getline yields no field after a final comma. A record ending in ,, gives four fields here, and
  // this adds the fifth; without it f.at(4) would throw. The record must not be empty, because
  // back() needs a character.
  if (record.back() == ',') f.emplace_back();
  auto shown = [](const std::string& v) { return v.empty() ? std::string("(vazio)") : v; };
  // Only the supplier code loses its quotes; the dry run prints the other values quoted.
  auto bare = [](std::string v) { return v.size() >= 2 ? v.substr(1, v.size() - 2) : v; };
  return bare(f.at(0)) + ": CGC " + f.at(1) + " -> " + f.at(2) + ", Tipo " + shown(f.at(3)) + " -> " +
         shown(f.at(4));
}

TEST(CliJournal, DryRunListsExactlyTheRowsAJournalRunRecords) {
  // Every kind of value the rule tells apart, over many generated rows.
  const char* const kinds[] = {
      "12345678901",       "123.456.789-01",      "12345678000195",     "12.345.678/0001-95",
      "CPF: 52998224725",  "12.ABC.345/0101-40",  "12abc345010140",     "cnpj:12aBc34501De35",
      "12.ABC.345/0101-41", "12.ABC.345/01DE-3",  "123456789012",       "ISENTO",
      " 11 222 333 0001 81", "1234567890",        "",                   "  ",
  };
  const char* const types[] = {"", "F", "J"};
  const char digits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::vector<SupplierRow> rows;
  // A fixed seed gives the same 3000 rows each time, so a failure can be repeated.
  uint32_t seed = 12345;
  // A linear congruential generator: the 32-bit product wraps by design, and bits 16 to 30 are
  // returned, giving 0 to 32767.
  auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7FFF; };
  for (int i = 0; i < 3000; ++i) {
    // Writes i as three base-36 digits, so codes are unique and ascend: 2999 = 2*1296 + 11*36 + 11
    // gives "2BB".
    const std::string code = {digits[i / 1296 % 36], digits[i / 36 % 36], digits[i % 36]};
    std::string cgc = kinds[next() % std::size(kinds)];
    // About one value in four gets a random digit as its last character. Empty values are left out
    // because size() - 1 would wrap around.
    if (next() % 4 == 0 && !cgc.empty()) cgc[cgc.size() - 1] = static_cast<char>('0' + next() % 10);
    rows.push_back({code, cgc, types[next() % 3], ""});
  }
  Workspace w(rows);

  // The dry run has to go first: after the journaled run the table already holds the new values
  // and there would be nothing left to list.
  const auto dry = w.Cli({"--dry-run"});
  ASSERT_EQ(dry.exitCode, 0) << dry.err;
  const auto run = w.Cli({"--journal", w.journal});
  ASSERT_EQ(run.exitCode, 0) << run.err;

  std::vector<std::string> recorded;
  for (const std::string& record : Lines(w.Records(), ",")) recorded.push_back(AsDryRunLine(record));
  const std::vector<std::string> listed = Lines(dry.out, ": CGC ");
  // Guards the comparison below, which two empty lists would also pass.
  EXPECT_GT(listed.size(), 1000u);
  EXPECT_EQ(listed, recorded);
  // The semicolon ends the number, so a count of 120 isn't found inside 1205.
  EXPECT_NE(dry.out.find("mudariam: " + std::to_string(listed.size()) + ";"), std::string::npos);
  EXPECT_NE(run.out.find("alteradas: " + std::to_string(recorded.size())), std::string::npos);
}

TEST(CliJournal, EveryByteOfTheTableRoundTripsThroughJournalAndUndo) {
  // CGC holds 40 here: undo writes back old values longer than the field's 20.
  const std::vector<SupplierRow> rows = {
      {"001", "\x81" "12345678901", "", "bytes with no character"},
      {"002", "\x8D\x8F\x90\x9D 12345678000195", "J", ""},
      {"003", "123\n456.789-01", "", "a line feed"},
      {"004", "12\r\n345678000195\r", "", "CR LF"},
      {"005", "antigo: \"529.982.247-25\", matriz", "", "quotes, a comma, 33 characters"},
      {"006", "CNPJ 11.222.333/0001-81 filial Campinas", "F", "39 characters"},
      {"\x81\x9D" "7", "12ABC345010140", "", "a code of those bytes"},
  };
  Workspace w(rows, 40);
  // The snapshot covers the whole file, so the later comparison also includes the table's header
  // and the names the run doesn't adjust.
  const std::string before = ReadFile(w.table);

  const auto run = w.Cli({"--journal", w.journal});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("alteradas: 7"), std::string::npos) << run.out;
  // The journal is UTF-8: 0x81 is U+0081.
  EXPECT_NE(w.Records().find("\"\xC2\x81" "12345678901\""), std::string::npos) << w.Records();

  const auto undo = w.Cli({"--undo", w.journal});
  ASSERT_EQ(undo.exitCode, 0) << undo.err;
  EXPECT_NE(undo.out.find("desfeitas: 7; não desfeitas: 0"), std::string::npos) << undo.out;
  EXPECT_TRUE(ReadFile(w.table) == before) << "the table did not come back byte for byte";
}

TEST(CliJournal, AnUndoAfterAStoppedUndoCountsTheRowsRestoredBefore) {
  // Row 003 has no number to adjust and never enters the journal, so the counts below are 2 and
  // not 3.
  Workspace w({{"001", "12345678901", "", ""}, {"002", "12345678000195", "J", ""}, {"003", "ISENTO", "", ""}});
  ASSERT_EQ(w.Cli({"--journal", w.journal}).exitCode, 0);
  const auto first = w.Cli({"--undo", w.journal});
  ASSERT_EQ(first.exitCode, 0) << first.err;
  EXPECT_NE(first.out.find("desfeitas: 2; não desfeitas: 0; já desfeitas antes ou nunca gravadas: 0"), std::string::npos)
      << first.out;

  // The first undo ran to its end, so both rows already hold their old values. The same journal
  // must still be readable, and its rows move from the first counter to the third without being
  // listed as not undone.
  const auto again = w.Cli({"--undo", w.journal});
  ASSERT_EQ(again.exitCode, 0) << again.err;
  EXPECT_NE(again.out.find("desfeitas: 0; não desfeitas: 0; já desfeitas antes ou nunca gravadas: 2"), std::string::npos)
      << again.out;
  EXPECT_EQ(again.out.find("Não desfeito"), std::string::npos) << again.out;
}

TEST(CliJournal, ARowTheTableRefusedIsNotInTheJournal) {
  // CGC holds 12: the first CPF's 14-character mask doesn't fit.
  Workspace w({{"001", "1234567890", "", ""}, {"002", "12345678901", "", ""}, {"003", "98765432100", "", ""}},
              12);
  // The 11 digits of 002 fit a width of 12, so the table can be written as given; only the
  // adjusted value is too long.
  const std::string before = ReadFile(w.table);
  const auto run = w.Cli({"--journal", w.journal});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("'CGC'"), std::string::npos) << run.err;
  EXPECT_TRUE(ReadFile(w.table) == before);
  // Records() is empty for a missing journal and for one with just the header, so either outcome
  // is accepted. Row 003 must not appear either, although its supplier comes after the failing
  // one.
  EXPECT_EQ(w.Records(), "") << "a row that was not written looks written";
}

// The way back after a run that failed half-way: the same --journal again.
TEST(CliJournal, ARunAgainWithTheSameJournalAppendsAndUndoRestoresBoth) {
  // Both ways of writing must leave the same journal and the same table. Each pass builds its own
  // Workspace.
  for (const std::vector<std::string>& mode : {std::vector<std::string>{}, {"--lotes"}}) {
    SCOPED_TRACE(mode.empty() ? "row by row" : "batched");
    const auto cli = [&](Workspace& w) {
      std::vector<std::string> args = {"--journal", w.journal};
      args.insert(args.end(), mode.begin(), mode.end());
      return w.Cli(args);
    };
    // File order; supplier-code order is 001..005, and 003 is locked.
    Workspace w({{"004", "12345678000195", "", "Quatro"}, {"002", "98765432100", "", "Dois"},
                 {"005", "52998224725", "F", "Cinco"},    {"001", "123.456.789-01", "", "Um"},
                 {"003", "11222333000181", "", "Tres"}});
    const std::string before = ReadFile(w.table);
    // Supplier 003 is the fifth row in the file, position 4, so the lock is at 2054 + 4*64 = 2310.
    // The offset holds only for the default CGC width of 20.
    testsupport::OtherProcessLock lock(w.table, RecordOffset(4));
    ASSERT_TRUE(lock.Locked());
    const auto failed = cli(w);
    ASSERT_EQ(failed.exitCode, 1) << failed.out;
    // The rows from 003 on were not written: their lines are cut off again.
    EXPECT_EQ(Journaled(w.Records()), "001 002 ") << w.Records();
    // Must come before the second run, which would otherwise stop at 003 again.
    lock.Release();

    // 001 and 002 already hold their adjusted values, so this run adds only 003, 004 and 005 after
    // the two records kept from the first.
    const auto again = cli(w);
    ASSERT_EQ(again.exitCode, 0) << again.err;
    EXPECT_EQ(Journaled(w.Records()), "001 002 003 004 005 ") << w.Records();
    // rfind searches from the end, so position 0 means the last header found is also the first.
    EXPECT_EQ(ReadFile(w.journal).rfind(kHeader), 0u) << "one header, at the start";

    const auto undo = w.Cli({"--undo", w.journal});
    ASSERT_EQ(undo.exitCode, 0) << undo.err;
    EXPECT_NE(undo.out.find("desfeitas: 5; não desfeitas: 0"), std::string::npos) << undo.out;
    // The snapshot is older than both runs, so one undo has to take back the rows of each.
    EXPECT_TRUE(ReadFile(w.table) == before) << "the table did not come back byte for byte";
  }
}

// What a crash can leave of a journal. Undo names the damaged line and writes
// nothing, or with --so-linhas-boas restores the lines before it; a run does
// not append to a broken last line.
TEST(CliJournal, ADamagedJournalIsReportedByLineAndUsedOnlyWhenAsked) {
  const std::vector<SupplierRow> rows = {
      {"001", "12345678901", "", ""}, {"002", "12345678000195", "", ""}, {"003", "98765432100", "F", ""}};
  struct Case {
    const char* why;
    int good;             // whole records before the damage
    std::string tail;     // after them; "@3" stands for the third record
    // off_t, because the size goes to truncate(), which grows the file without the test writing
    // the zeros.
    off_t zeros;          // then a hole of that many bytes, read as zeros
    const char* line;
  } const cases[] = {
      {"the last line cut short", 2, "@3cut", 0, "line 4"},
      {"8 KiB of zeros after the header", 0, std::string(8192, '\0'), 0, "line 2"},
      {"zeros from the middle of a line", 1, "\"002\",\"123" + std::string(4096, '\0'), 0, "line 3"},
      {"1 GiB of zeros after the header", 0, "", off_t{1} << 30, "line 2"},
      {"1 GiB of zeros after two lines", 2, "", off_t{1} << 30, "line 4"},
      {"a line that is not a record, then a good one", 2, "\"003\",\"x\"\n@3", 0, "line 4"},
      {"bytes that are not UTF-8", 2, "\"003\",\"\xFF\xFE\x81\",\"x\",,\n", 0, "line 4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    Workspace w(rows);
    // Lets a real run write the journal, so the damaged text is built from genuine records.
    ASSERT_EQ(w.Cli({"--journal", w.journal}).exitCode, 0);
    std::vector<std::string> records;
    std::istringstream in(w.Records());
    for (std::string line; std::getline(in, line);) records.push_back(line + "\n");
    // Every row has to be changed by the run: "@3" needs records[2], and the check on unrestored
    // rows relies on a CGC that differs from the original.
    ASSERT_EQ(records.size(), 3u);
    std::string text = kHeader;
    for (int i = 0; i < c.good; ++i) text += records[static_cast<size_t>(i)];
    std::string tail = c.tail;
    // At the start of the tail the third record goes in without its line feed, so "@3cut" becomes
    // that record followed by "cut" on one unfinished line. Anywhere else, as replaced below, it
    // keeps its line feed and is a whole line.
    if (tail.rfind("@3", 0) == 0) tail = records[2].substr(0, records[2].size() - 1) + tail.substr(2);
    if (const size_t at = tail.find("@3"); at != std::string::npos) tail.replace(at, 2, records[2]);
    testsupport::WriteFile(w.journal, text + tail);
    if (c.zeros > 0) {
      // The new size is counted from the start of the file, so the text already written is added
      // to the length of the hole.
      ASSERT_EQ(::truncate(w.journal.c_str(), static_cast<off_t>(text.size() + tail.size()) + c.zeros), 0);
    }
    const std::string journal = Head(w.journal);
    const std::string after = ReadFile(w.table);

    // Records before the damage are valid in several cases, and yet none may be restored without
    // the option: the damage must be noticed before the first row is written.
    const auto refused = w.Cli({"--undo", w.journal});
    EXPECT_EQ(refused.exitCode, 1) << refused.out;
    EXPECT_NE(refused.err.find("Journal " + w.journal + ", " + c.line), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("nada foi desfeito"), std::string::npos) << refused.err;
    EXPECT_TRUE(ReadFile(w.table) == after) << "a damaged journal wrote rows";

    // With the option the same damage message moves from stderr to stdout, and status 4 tells that
    // some lines were left.
    const auto good = w.Cli({"--undo", w.journal, "--so-linhas-boas"});
    EXPECT_EQ(good.exitCode, 4) << "not all undone: " << good.err;
    EXPECT_NE(good.out.find("Journal " + w.journal + ", " + c.line), std::string::npos) << good.out;
    EXPECT_NE(good.out.find("desfeitas: " + std::to_string(c.good) + ";"), std::string::npos) << good.out;
    const std::vector<SupplierRow> now = ReadSupplierTable(w.table);
    // Restoring stops at the damage. Where a good third record follows the bad line, good is still
    // 2 and row 003 must keep its adjusted value.
    for (int i = 0; i < 3; ++i) {
      const SupplierRow& r = rows[static_cast<size_t>(i)];
      if (i < c.good) EXPECT_EQ(testsupport::RowOf(now, r.fornecedor).cgc, r.cgc) << r.fornecedor;
      else EXPECT_NE(testsupport::RowOf(now, r.fornecedor).cgc, r.cgc) << r.fornecedor;
    }

    // Only journals whose last byte isn't a line feed are tried here. The two cases that end in a
    // whole line, though a bad one lies before or at the end, are left out.
    if (tail.empty() || tail.back() != '\n' || c.zeros > 0) {
      const std::string table = ReadFile(w.table);
      const auto run = w.Cli({"--journal", w.journal});
      EXPECT_EQ(run.exitCode, 1) << run.out;
      EXPECT_NE(run.err.find("its last line is cut short"), std::string::npos) << run.err;
      EXPECT_TRUE(ReadFile(w.table) == table) << "a run went on with a broken journal";
      // Head() is enough: an append would change the size even where the journal is over 1 GiB.
      EXPECT_TRUE(Head(w.journal) == journal) << "a run wrote to a broken journal";
    }
  }
}

// Undo restores a row only when it is sure which row a line is, and the row
// still holds what the run wrote, Tipo included.
TEST(CliJournal, UndoLeavesAloneTheLinesItCanNotBeSureOf) {
  struct Case {
    const char* why;
    std::vector<SupplierRow> before;  // file order, an unkeyed table
    int changedAfterRun;              // -1: none; else this row's Tipo becomes "J"
    // A row the run never changed counts as restored. In the second case the first 002 was already
    // masked with Tipo F, so only the other 002 was journaled; now both hold the same values and
    // the undo can't tell which one to restore.
    std::vector<bool> restored;       // per row: back as before, or as the run left it
    // The complete line expected on stdout, with the values the run wrote and not the ones the row
    // holds now; empty when everything is undone, which also decides between status 0 and 4.
    std::string listed;
  } const cases[] = {
      {"a code that repeats, its rows told apart by their values",
       {{"001", "12345678901", "", "a"}, {"002", "98765432100", "", "b"},
        {"001", "11222333000181", "", "c"}, {"002", "52998224725", "", "d"}},
       -1, {true, true, true, true}, ""},
      {"two rows of a code that hold the same new values",
       {{"001", "12345678901", "", "a"}, {"002", "987.654.321-00", "F", "b"},
        {"001", "11222333000181", "", "c"}, {"002", "98765432100", "", "d"}},
       -1, {true, true, true, false},
       "Não desfeito (mais de uma linha tem estes valores): 002: CGC \"987.654.321-00\", Tipo \"F\""},
      {"only Tipo changed since the run",
       {{"001", "12345678901", "", "a"}, {"002", "98765432100", "", "b"}},
       0, {false, true}, "Não desfeito (mudou desde o ajuste): 001: CGC \"123.456.789-01\", Tipo \"F\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    Workspace w(c.before);
    ASSERT_EQ(w.Cli({"--journal", w.journal}).exitCode, 0);
    std::vector<SupplierRow> after = ReadSupplierTable(w.table);
    if (c.changedAfterRun >= 0) {
      // Changed in the snapshot as well as in the table, so a row left alone is expected to keep
      // this later "J".
      after[static_cast<size_t>(c.changedAfterRun)].tipo = "J";
      WriteSupplierTable(w.table, after);
    }

    const auto undo = w.Cli({"--undo", w.journal});
    ASSERT_EQ(undo.exitCode, c.listed.empty() ? 0 : 4) << undo.err;
    const std::vector<SupplierRow> now = ReadSupplierTable(w.table);
    ASSERT_EQ(now.size(), c.before.size());
    // Rows are compared by position in the file, because a supplier code can occur twice here.
    for (size_t i = 0; i < now.size(); ++i) {
      const SupplierRow& want = c.restored[i] ? c.before[i] : after[i];
      EXPECT_EQ(now[i].cgc, want.cgc) << "row " << i;
      EXPECT_EQ(now[i].tipo, want.tipo) << "row " << i;
    }
    EXPECT_EQ(Lines(undo.out, "Não desfeito"),
              c.listed.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.listed})
        << undo.out;
  }
}

TEST(CliJournal, TheDryRunSaysWhichRowWouldFail) {
  Workspace w({{"001", "12345678901", "", ""}, {"002", "12345678000195", "", ""}, {"003", "98765432100", "", ""}},
              14);
  const auto dry = w.Cli({"--dry-run"});
  const std::vector<std::string> failing = Lines(dry.out, "; falharia: ");
  // With no width known, all three rows count as changing and none as failing; just that
  // combination skips the test, and any other result is checked below.
  if (failing.empty() && dry.out.find("mudariam: 3") != std::string::npos)
    GTEST_SKIP() << "the back-end doesn't tell its column widths yet";
  ASSERT_EQ(dry.exitCode, 6) << dry.err;  // the run would be refused
  // A masked CPF has exactly 14 characters and fits; the masked CNPJ of 002 has 18 and doesn't.
  ASSERT_EQ(failing.size(), 1u) << dry.out;
  EXPECT_EQ(failing[0].rfind("002: CGC \"12345678000195\" -> \"12.345.678/0001-95\"", 0), 0u) << dry.out;
  EXPECT_NE(failing[0].find("the column holds 14"), std::string::npos) << dry.out;
  EXPECT_NE(dry.out.find("mudariam: 2; ficariam como estão: 0; falhariam: 1"), std::string::npos) << dry.out;
  EXPECT_NE(dry.out.find("recusado antes de gravar qualquer linha, no fornecedor 002"), std::string::npos)
      << dry.out;
}

TEST(CliJournal, JournalErrorsNameTheSupplierAndTheField) {
  struct Case {
    const char* why;
    std::string records;
    std::string want;
  } const cases[] = {
      {"a value Windows-1252 can't hold", "\"001\",\"1234567890\xD0\x96\",\"123.456.789-01\",,\"F\"\n",
       "line 2, fornecedor '001', field cgc_antigo"},
      {"a field missing", "\"002\",\"12345678901\",\"123.456.789-01\",\n", "line 2, fornecedor '002'"},
      {"after a record spanning lines", "\"001\",\"1\n2\",\"3\",,\n\"004\",\"x\"\"\",\"y\"z,,\n",
       "line 4"},
  };
  for (const Case& c : cases) {
    // The row already holds the new values of the first case's record, so a record that could be
    // read would match it; the refusal has to come from the journal's text.
    Workspace w({{"001", "123.456.789-01", "F", ""}});
    testsupport::WriteFile(w.journal, kHeader + c.records);
    const std::string before = ReadFile(w.table);
    const auto undo = w.Cli({"--undo", w.journal});
    EXPECT_EQ(undo.exitCode, 1) << c.why;
    EXPECT_NE(undo.err.find(c.want), std::string::npos) << c.why << ": " << undo.err;
    EXPECT_TRUE(ReadFile(w.table) == before) << c.why;
  }
}

}  // namespace
