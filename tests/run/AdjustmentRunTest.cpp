// The adjustment run on real Paradox tables, through the program's own
// components and the STANDARD driver; results read back with pxlib.

#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "adjust/AdjustmentRun.h"
#include "adjust/SupplierComponents.h"
#include "adjust/UndoRun.h"
#include "connection/ConnectionSetup.h"
#include "platform/data/Errors.h"
#include "platform/data/paradox/RecordLock.h"
#include "tests/run/SupplierTable.h"
#include "tests/support/OtherProcessLock.h"
#include "tests/support/TempDir.h"
#include "tools/paradox/TableWriter.h"

namespace {

using platform::data::EDBEngineError;
using platform::data::ErrorCategory;
using platform::data::TDataSetState;
using testsupport::ReadFile;
using testsupport::ReadSupplierTable;
using testsupport::RowOf;
using testsupport::SupplierRow;
using testsupport::WriteSupplierTable;

// Layout of the tables WriteSupplierTable makes: all rows below fit block 1.
constexpr uint64_t kHeaderSize = 0x800;
// Widths of Fornecedor, CGC, Tipo and the name, 64 bytes a row. It holds only for the default CGC
// width of 20, not for the tables written with 14.
constexpr uint64_t kRecordSize = 3 + 20 + 1 + 40;
constexpr uint64_t kBlockHeaderSize = 6;

// Gives each test a private directory, a connection to it and its own set of the program's
// components. A test writes the table file, calls Run and reads the file back by another route.
// The components keep their state between two runs of one test, so a table left open by a failed
// run is the one the next run starts from.
class AdjustmentRun : public testing::Test {
 protected:
  void SetUp() override {
    components.Loaded();  // the stored connection, as the window opens it
    // The directory has to be set before SetConnected, so that the connection opens on this test's
    // own folder.
    ApplyConnectionSettings(components.Database1, {"Standard", "", "", dir.path()});
    components.Database1.SetConnected(true);
  }

  // Passes no observer, so nothing asks these runs to stop; the stop test calls RunAdjustment
  // itself.
  RunSummary Run() {
    return RunAdjustment(components.TFornecedores, components.TFornecedoresFornecedor,
                         components.TFornecedoresCGC, components.TFornecedoresTipo);
  }

  std::string Table() const { return dir.file("Cad_Fornecedores.DB"); }

  // Declared first because `config` takes its path from it, and destroyed last, after the
  // components that may still have the table open. `config` in turn is set before the components
  // are constructed.
  testsupport::TempDir dir;
  testsupport::ScopedEnv config{"XDG_CONFIG_HOME", dir.file("config")};  // no aliases
  SupplierComponents components;
};

using testsupport::OtherProcessLock;

// One row as stored, with the CGC and type expected after a run. The name has no expected value of
// its own: it must come back as it was.
struct Case {
  const char* why;
  SupplierRow before;
  std::string cgcAfter;
  std::string tipoAfter;
};

// In file order, which is not supplier-code order.
const Case kEveryKind[] = {
    {"raw CPF, no type", {"007", "12345678901", "", "Jo\xE3o"}, "123.456.789-01", "F"},
    {"masked CPF, no type", {"002", "123.456.789-01", "", "Maria"}, "123.456.789-01", "F"},
    {"raw CNPJ, its F kept", {"010", "12345678000195", "F", "Loja"}, "12.345.678/0001-95", "F"},
    {"masked CNPJ, no type",
     {"001", "12.345.678/0001-95", "", "Ind\xFAstria"},
     "12.345.678/0001-95",
     "J"},
    {"J on 11 digits stays J", {"015", "98765432100", "J", "Pereira"}, "987.654.321-00", "J"},
    {"blanks and separators",
     {"004", " 12 345 678 0001 95 ", "", "Padaria"},
     "12.345.678/0001-95",
     "J"},
    {"letters around the digits",
     {"012", "CPF 52998224725", "", "Ant\xF4nio"},
     "529.982.247-25",
     "F"},
    {"dots in odd places", {"017", "1.2.3.4.5.6.7.8.9.01", "", "Pontos"}, "123.456.789-01", "F"},
    {"eleven zeros", {"009", "00000000000", "", "Provis\xF3rio"}, "000.000.000-00", "F"},
    {"10 digits with a sign", {"003", "+1234567890", "", "Sinal"}, "+1234567890", ""},
    {"12 digits untouched", {"013", "123456789012", "", "Doze"}, "123456789012", ""},
    {"13 digits, type kept", {"006", "1234567890123", "J", "Treze"}, "1234567890123", "J"},
    {"15 digits", {"011", "123456789012345", "", "Quinze"}, "123456789012345", ""},
    {"no digits", {"005", "ISENTO", "", "Feira"}, "ISENTO", ""},
    {"blanks only", {"016", "   ", "", "Brancos"}, "   ", ""},
    {"empty CGC: never visited", {"008", "", "", "Sem CGC"}, "", ""},
    {"empty CGC with a type", {"014", "", "J", "Cooperativa"}, "", "J"},
    // alphanumeric CNPJs
    {"valid, letters upper-cased",
     {"019", "12.abc.345/0101-40", "", "Letras"},
     "12.ABC.345/0101-40",
     "J"},
    {"valid, labelled, its F kept", {"018", "CNPJ: 12ABC345010140", "F", "R\xF3tulo"}, "12.ABC.345/0101-40", "F"},
    {"check digits fail: as stored", {"020", "12.ABC.345/0101-41", "", "Errado"}, "12.ABC.345/0101-41", ""},
};

// Derives the expected counts from the cases themselves, so a row added to kEveryKind needs no
// number changed here. As the table stands, 18 rows are visited and 11 change.
TEST_F(AdjustmentRun, MasksEveryKindOfRowAndASecondRunChangesNoByte) {
  std::vector<SupplierRow> before;
  int withCgc = 0, changing = 0;
  for (const Case& c : kEveryKind) {
    before.push_back(c.before);
    // A CGC of blanks counts as visited; only an empty one is passed over.
    if (!c.before.cgc.empty()) ++withCgc;
    // A row counts once, whichever column changes: a masked CPF without a type changes by gaining
    // its F alone.
    if (c.cgcAfter != c.before.cgc || c.tipoAfter != c.before.tipo) ++changing;
  }
  WriteSupplierTable(Table(), before);

  const RunSummary first = Run();
  EXPECT_EQ(first.visited, withCgc);
  EXPECT_EQ(first.changed, changing);
  EXPECT_FALSE(components.TFornecedores.Active());
  EXPECT_TRUE(components.Database1.Connected());

  const std::vector<SupplierRow> after = ReadSupplierTable(Table());
  ASSERT_EQ(after.size(), before.size());
  // Rows are matched by index, which works because a run rewrites records in place although it
  // visits them in supplier-code order.
  for (size_t i = 0; i < after.size(); ++i) {
    const Case& c = kEveryKind[i];
    EXPECT_EQ(after[i].fornecedor, c.before.fornecedor) << "a written row stays where it was";
    EXPECT_EQ(after[i].cgc, c.cgcAfter) << c.why;
    EXPECT_EQ(after[i].tipo, c.tipoAfter) << c.why;
    EXPECT_EQ(after[i].nome, c.before.nome) << c.why;
  }

  // The whole file is kept, not just the rows, so a rewritten header or block would show up as
  // well.
  const std::string bytes = ReadFile(Table());
  const RunSummary second = Run();
  EXPECT_EQ(second.visited, withCgc);
  EXPECT_EQ(second.changed, 0);
  EXPECT_TRUE(ReadFile(Table()) == bytes) << "the second run changed the file";
}

// An empty table and one whose rows all lack a CGC must end alike: nothing visited, the table
// closed, the connection still open and the file the same byte for byte.
TEST_F(AdjustmentRun, WithNothingToVisitOpensClosesAndWritesNothing) {
  const struct {
    const char* why;
    std::vector<SupplierRow> rows;
  } cases[] = {
      {"no rows", {}},
      {"no row with a CGC", {{"002", "", "", "Sem CGC"}, {"001", "", "F", "Sem CGC"}}},
  };
  for (const auto& c : cases) {
    WriteSupplierTable(Table(), c.rows);
    const std::string bytes = ReadFile(Table());
    const RunSummary summary = Run();
    EXPECT_EQ(summary.visited, 0) << c.why;
    EXPECT_FALSE(components.TFornecedores.Active()) << c.why;
    EXPECT_TRUE(components.Database1.Connected()) << c.why;
    EXPECT_TRUE(ReadFile(Table()) == bytes) << c.why;
  }
}

// Follows one failure through to recovery: the rows before the lock are written, the locked one
// and those after it stay old, and a second run on the same open table finishes them.
TEST_F(AdjustmentRun, ALockedRowStopsTheRunAndTheNextRunResumesThere) {
  // File order; supplier-code order is 001..005, and 003 is locked.
  const std::vector<SupplierRow> before = {
      {"004", "12345678000195", "", "Quatro"}, {"002", "98765432100", "", "Dois"},
      {"005", "52998224725", "F", "Cinco"},    {"001", "123.456.789-01", "", "Um"},
      {"003", "11222333000181", "", "Tres"},
  };
  WriteSupplierTable(Table(), before);
  // Row 003 is fifth in the file, so four records precede it: 2048 + 6 + 4 * 64 = 2310. Moving it
  // in `before` means changing the factor 4.
  OtherProcessLock lock(Table(), kHeaderSize + kBlockHeaderSize + 4 * kRecordSize);
  ASSERT_TRUE(lock.Locked());

  try {
    Run();
    FAIL() << "the run went past a locked row";
  } catch (const EDBEngineError& e) {
    EXPECT_EQ(e.Category(), ErrorCategory::RecordLocked);
    // The engine's own text comes first and the supplier's code follows on a second line, so the
    // user can tell which row is held.
    EXPECT_EQ(e.Message(), std::string(platform::data::kRecordLocked) + "\nFornecedor '003'");
  }
  EXPECT_TRUE(components.TFornecedores.Active()) << "the table stays open after a failure";
  // Counted from 0 in supplier-code order, not file order: 001 is 0, 002 is 1 and the locked 003
  // is 2.
  EXPECT_EQ(components.TFornecedores.RecNo(), 2);
  // The lock was met by the row's own write: it stays in edit state, and the
  // next run's Post tries it again.
  EXPECT_EQ(components.TFornecedores.State(), TDataSetState::dsEdit);

  // Read from the file while the components still have the table open: the two rows before the
  // lock must be there already, without waiting for a close.
  std::vector<SupplierRow> rows = ReadSupplierTable(Table());
  EXPECT_EQ(RowOf(rows, "001").tipo, "F");
  EXPECT_EQ(RowOf(rows, "002").cgc, "987.654.321-00");
  EXPECT_EQ(RowOf(rows, "002").tipo, "F");
  for (const char* untouched : {"003", "004", "005"}) {
    const SupplierRow r = RowOf(rows, untouched);
    const SupplierRow* was = nullptr;
    for (const SupplierRow& b : before)
      if (b.fornecedor == untouched) was = &b;
    EXPECT_EQ(r.cgc, was->cgc) << untouched;
    EXPECT_EQ(r.tipo, was->tipo) << untouched;
  }

  // The lock has to go before the second run, which starts by posting row 003 again and would
  // otherwise stop at the same place.
  lock.Release();
  const RunSummary resumed = Run();
  // The count is taken again (5); from row 003 on, the last row repeats.
  EXPECT_EQ(resumed.visited, 5);
  EXPECT_FALSE(components.TFornecedores.Active());
  rows = ReadSupplierTable(Table());
  EXPECT_EQ(RowOf(rows, "003").cgc, "11.222.333/0001-81");
  EXPECT_EQ(RowOf(rows, "003").tipo, "J");
  EXPECT_EQ(RowOf(rows, "004").cgc, "12.345.678/0001-95");
  EXPECT_EQ(RowOf(rows, "004").tipo, "J");
  EXPECT_EQ(RowOf(rows, "005").cgc, "529.982.247-25");
  EXPECT_EQ(RowOf(rows, "005").tipo, "F");
  EXPECT_EQ(RowOf(rows, "001").cgc, "123.456.789-01");
}

// Stops the run once `stopAfter` rows are done; records every progress call.
class StoppingObserver : public RunObserver {
 public:
  explicit StoppingObserver(int stopAfter) : stopAfter_(stopAfter) {}
  void Progress(int done, int toVisit) override { calls.emplace_back(done, toVisit); }
  // False until the first progress call, so a run can't be stopped before its first row. With
  // stopAfter 3 it turns true once Progress(3, 5) has been recorded, and stays true.
  bool StopRequested() override { return !calls.empty() && calls.back().first >= stopAfter_; }
  std::vector<std::pair<int, int>> calls;

 private:
  int stopAfter_;
};

// Stops the run at several points, checks the summary, the progress calls and the file, then lets
// a plain run finish the work. The table is rewritten for each case because the rerun before it
// has changed all five rows.
TEST_F(AdjustmentRun, AStopRequestEndsTheRunAfterTheRowWrittenAndClosesTheTable) {
  // Supplier-code order 001..005, all of them changing.
  const std::vector<SupplierRow> before = {
      {"004", "12345678000195", "", "Quatro"}, {"002", "98765432100", "", "Dois"},
      {"005", "52998224725", "", "Cinco"},     {"001", "12345678901", "", "Um"},
      {"003", "11222333000181", "", "Tres"},
  };
  const struct {
    int stopAfter;
    // A request that comes with the last row, at 5, leaves nothing undone, so the run counts as
    // complete; 99 is never reached.
    bool stopped;
  } cases[] = {{1, true}, {3, true}, {4, true}, {5, false}, {99, false}};
  for (const auto& c : cases) {
    WriteSupplierTable(Table(), before);
    StoppingObserver observer(c.stopAfter);
    const RunSummary summary =
        RunAdjustment(components.TFornecedores, components.TFornecedoresFornecedor,
                      components.TFornecedoresCGC, components.TFornecedoresTipo, &observer);
    // Rows finished before the run ends: 3 for a stop at 3, but 5 for a stop at 99, since there
    // are only five.
    const int done = std::min(c.stopAfter, 5);
    EXPECT_EQ(summary.stopped, c.stopped) << c.stopAfter;
    EXPECT_EQ(summary.visited, done) << c.stopAfter;
    EXPECT_EQ(summary.changed, done) << c.stopAfter;
    EXPECT_EQ(summary.written, done) << c.stopAfter;
    EXPECT_EQ(summary.toVisit, 5) << c.stopAfter;
    EXPECT_FALSE(components.TFornecedores.Active()) << "the rows before are made durable";
    // An assertion rather than an expectation, because the loop below indexes `calls` up to
    // `done`.
    ASSERT_EQ(observer.calls.size(), size_t(done));
    for (int i = 0; i < done; ++i) EXPECT_EQ(observer.calls[i], std::pair(i + 1, 5));

    // Read back by another reader: the rows before the stop are new, the rest untouched.
    const std::vector<SupplierRow> rows = ReadSupplierTable(Table());
    for (const SupplierRow& was : before) {
      // The codes run from 1 to 5, so a code's number is also its place in the run. All rows start
      // without a type, which makes an empty type the sign of a row not yet written.
      const bool written = std::stoi(was.fornecedor) <= done;
      EXPECT_EQ(RowOf(rows, was.fornecedor).tipo.empty(), !written)
          << was.fornecedor << " after a stop at " << c.stopAfter;
    }
    const RunSummary rerun = Run();
    EXPECT_FALSE(rerun.stopped);
    EXPECT_EQ(rerun.visited, 5);
    // The rerun visits all five again but changes only what is left: 2 rows after a stop at 3.
    EXPECT_EQ(rerun.changed, 5 - done) << "the rerun finishes the rest";
  }
  // Visited and written are separate figures, and one written row takes the singular "gravada".
  EXPECT_EQ(StoppedMessage({.visited = 3, .changed = 1, .toVisit = 5, .stopped = true, .written = 1}),
            "Processo interrompido: 3 de 5 linhas visitadas, 1 gravada; as demais ficaram como estavam.");
}

// The undo must judge a row by what the file holds now, not by what its cursor read earlier. Row
// 001 no longer holds the value the journal says was written, so it is skipped and reported; 002
// still does and gets its old CGC and empty type back.
TEST_F(AdjustmentRun, UndoLeavesARowChangedAfterItsTableWasOpened) {
  WriteSupplierTable(Table(), {{"001", "123.456.789-01", "F", "Um"}, {"002", "987.654.321-00", "F", "Dois"}});
  const std::vector<JournalEntry> journal = {
      {"001", "12345678901", "123.456.789-01", std::nullopt, "F"},
      {"002", "98765432100", "987.654.321-00", std::nullopt, "F"},
  };
  // Another program rewrites 001's CGC in place once the undo's cursor holds the
  // old value, without taking our locks.
  components.TFornecedores.Open();
  const std::string bytes = ReadFile(Table());
  const size_t at = bytes.find("123.456.789-01");
  ASSERT_NE(at, std::string::npos);
  {
    // Opened for both reading and writing because output alone would truncate the table. The
    // stream closes at the end of the block, so the new bytes are in the file before the undo
    // starts.
    std::fstream file(Table(), std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(static_cast<std::streamoff>(at));
    // Exactly as long as the value it replaces, 14 characters, so no other byte of the record
    // moves.
    file.write("111.444.777-35", 14);
  }

  const UndoSummary summary = UndoRun(components.TFornecedores, components.TFornecedoresFornecedor,
                                      components.TFornecedoresCGC, components.TFornecedoresTipo, journal);
  EXPECT_EQ(summary.restored, 1);
  // Stops the test here when nothing was skipped, before `skipped[0]` is read.
  ASSERT_EQ(summary.skipped.size(), 1u);
  EXPECT_EQ(summary.skipped[0].fornecedor, "001");
  const std::vector<SupplierRow> rows = ReadSupplierTable(Table());
  EXPECT_EQ(RowOf(rows, "001").cgc, "111.444.777-35") << "the other program's value is kept";
  EXPECT_EQ(RowOf(rows, "001").tipo, "F");
  EXPECT_EQ(RowOf(rows, "002").cgc, "98765432100");
  EXPECT_EQ(RowOf(rows, "002").tipo, "");
}

TEST_F(AdjustmentRun, AMaskTooLongForTheColumnIsRefusedBeforeAnyRowIsWritten) {
  // CGC holds 14 here: the CPFs' masks fit, the CNPJ's 18 characters don't.
  // In supplier-code order the CNPJ comes second, after a row that would change.
  const std::vector<SupplierRow> before = {
      {"003", "98765432100", "", "Tres"},
      {"002", "12345678000195", "", "Dois"},
      {"001", "12345678901", "", "Um"},
  };
  // A masked CPF such as 123.456.789-01 takes exactly 14 characters and fits; 12.345.678/0001-95
  // takes 18.
  WriteSupplierTable(Table(), before, 14);

  // Run twice because the refusal leaves the table open: the second attempt starts from the state
  // the first one left and must be refused in the same way.
  for (const char* attempt : {"first", "second"}) {
    try {
      Run();
      FAIL() << attempt << ": the run wrote past the end of the column";
    } catch (const EDBEngineError& e) {
      EXPECT_EQ(e.Category(), ErrorCategory::ValueTooLong) << attempt << ": " << e.Message();
    }
    EXPECT_TRUE(components.TFornecedores.Active()) << attempt;
    const std::vector<SupplierRow> rows = ReadSupplierTable(Table());
    ASSERT_EQ(rows.size(), before.size());
    // A width of 0 means the column's size isn't known in advance. Row 001 is then written before
    // 002 fails, so only the position is checked and the comparison with the old rows is skipped.
    if (components.TFornecedoresCGC.StoredWidth() == 0) {
      // Without the column's width the engine finds it at the row's write.
      EXPECT_EQ(components.TFornecedores.RecNo(), 1) << attempt;
      continue;
    }
    for (size_t i = 0; i < rows.size(); ++i) {
      EXPECT_EQ(rows[i].cgc, before[i].cgc) << attempt << " " << before[i].fornecedor;
      EXPECT_EQ(rows[i].tipo, before[i].tipo) << attempt << " " << before[i].fornecedor;
    }
    EXPECT_EQ(components.TFornecedores.RecNo(), 0) << attempt << ": the next run starts where this one did";
    // The refusal comes before any row is edited, unlike a lock met while posting, which leaves
    // the row in edit state.
    EXPECT_EQ(components.TFornecedores.State(), TDataSetState::dsBrowse) << attempt;
  }
}

TEST_F(AdjustmentRun, TheCheckBeforeWritingNamesTheFirstSupplierConcerned) {
  // 002 and 003 are both too long for the column and 001 fits, so the message must name 002, the
  // first of the two in supplier-code order.
  WriteSupplierTable(Table(), {{"002", "12345678000195", "", ""}, {"001", "12345678901", "", ""},
                               {"003", "11222333000181", "", ""}}, 14);
  // Opened here so that the width can be asked for before the run; Run then works on a table that
  // is already open.
  components.TFornecedores.Open();
  if (components.TFornecedoresCGC.StoredWidth() == 0)
    GTEST_SKIP() << "the back-end doesn't tell its column widths yet";
  try {
    Run();
    FAIL() << "the run went ahead";
  } catch (const EDBEngineError& e) {
    EXPECT_NE(e.Message().find("Fornecedor '002'"), std::string::npos) << e.Message();
    EXPECT_NE(e.Message().find("the column holds 14"), std::string::npos) << e.Message();
  }
  // 001 comes before the refused row and would have been masked, so its old value shows that the
  // check was made ahead of the first write.
  EXPECT_EQ(RowOf(ReadSupplierTable(Table()), "001").cgc, "12345678901") << "a row was written";
}

TEST_F(AdjustmentRun, AnIndexOverTheTaxNumberIsRefusedBeforeAnyRowIsWritten) {
  // The first row needs no change; the second would change CGC, which the
  // secondary index .X02 (column 2) covers.
  const std::vector<SupplierRow> before = {
      {"001", "123.456.789-01", "F", "Um"},
      {"002", "98765432100", "", "Dois"},
      {"003", "12345678000195", "", "Tres"},
  };
  WriteSupplierTable(Table(), before);
  // One character stands in the file, not a real index: being there beside the table under this
  // name must be enough for the refusal. The temporary stream closes at the end of the statement,
  // so the file is complete when Run starts.
  std::ofstream(dir.file("Cad_Fornecedores.X02")) << "?";
  try {
    Run();
    FAIL() << "the run went ahead";
  } catch (const EDBEngineError& e) {
    // Row 002 is named, not 001, because 001 is already masked and typed and would leave the
    // indexed column alone.
    EXPECT_NE(e.Message().find("Fornecedor '002'"), std::string::npos) << e.Message();
    EXPECT_NE(e.Message().find("X02"), std::string::npos) << e.Message();
  }
  const std::vector<SupplierRow> rows = ReadSupplierTable(Table());
  ASSERT_EQ(rows.size(), before.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].cgc, before[i].cgc) << before[i].fornecedor;
    EXPECT_EQ(rows[i].tipo, before[i].tipo) << before[i].fornecedor;
  }
}

// Checks tables whose columns don't suit the program: one has a numeric CGC, the other lacks Tipo.
// The run must fail on opening with a category and message that point to the column, and leave the
// file as it was.
TEST_F(AdjustmentRun, ATableWithoutTheThreeCharacterColumnsDoesNotOpen) {
  using tools::paradox::FieldType;
  const struct {
    const char* why;
    std::vector<tools::paradox::Column> columns;
    ErrorCategory category;
    std::string message;
  } cases[] = {
      {"CGC of another type",
       {{"Fornecedor", FieldType::Alpha, 3},
        {"CGC", FieldType::Long},
        {"Tipo", FieldType::Alpha, 1}},
       ErrorCategory::TypeMismatch,
       "Type mismatch for field 'CGC'"},
      {"no Tipo column",
       {{"Fornecedor", FieldType::Alpha, 3}, {"CGC", FieldType::Alpha, 20}},
       ErrorCategory::NotFound,
       "Tipo"},
  };
  for (const auto& c : cases) {
    {
      // The writer lives only in this block, so it is gone before the file is read and opened
      // below.
      tools::paradox::TableWriter out(Table(), c.columns);
      // Only Fornecedor is set, since it is the one column of the same type and place in both
      // layouts that the row needs.
      out.SetAlpha(0, "001");
      out.AppendRow();
    }
    const std::string bytes = ReadFile(Table());
    try {
      Run();
      // Doesn't return as FAIL would, so the checks below and the remaining case still run.
      ADD_FAILURE() << c.why << ": the run went ahead";
    } catch (const EDBEngineError& e) {
      EXPECT_EQ(e.Category(), c.category) << c.why;
      EXPECT_NE(e.Message().find(c.message), std::string::npos) << c.why << ": " << e.Message();
    }
    // Here the table must end closed, whereas a run that fails at a row leaves it open to be
    // resumed.
    EXPECT_FALSE(components.TFornecedores.Active()) << c.why;
    EXPECT_TRUE(ReadFile(Table()) == bytes) << c.why;
  }
}

}  // namespace
