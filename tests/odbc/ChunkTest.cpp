// Rows written in chunks: a run over more rows than a chunk holds, with another
// user locking or changing one row of a chunk. The run stops at exactly that
// row: the rows before it are written, it and the rows after it are not, and a
// row someone else changed keeps their value, also in the next run, which
// carries on from there in the same open table.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "adjust/SupplierComponents.h"
#include "connection/ConnectionSetup.h"
#include "platform/data/Errors.h"
#include "platform/data/odbc/Cursor.h"
#include "tests/odbc/SupplierTable.h"

namespace odbctest {
namespace {

using platform::data::EDBEngineError;
using platform::data::ErrorCategory;

constexpr int kChunk = static_cast<int>(platform::data::odbc::Cursor::kChunkRows);
constexpr int kRows = 3 * kChunk;

std::string Key(int i) {
  char key[8];
  std::snprintf(key, sizeof key, "%04d", i);
  return key;
}
// Row i holds the CPF 000000000ii unmasked, without a person type.
std::string Cpf(int i) {
  char cpf[16];
  std::snprintf(cpf, sizeof cpf, "%011d", i);
  return cpf;
}
std::string Masked(int i) {
  const std::string d = Cpf(i);
  return d.substr(0, 3) + "." + d.substr(3, 3) + "." + d.substr(6, 3) + "-" + d.substr(9, 2);
}

enum class Other { Locks, Changes, ChangesWhileTheRunWaits, LocksARowNeedingNoChange };

struct Case {
  const char* name;
  Backend backend;
  Other other;
  int row;  // the row the other user holds or changes
  // After the failure the table is closed instead of run again: nothing the
  // engine held of the rows after the failing one is written then either.
  bool thenClosed = false;
};

const Case kCases[] = {
    {"LockOnFirstRowOfAChunk", Backend::PostgreSQL, Other::Locks, kChunk},
    {"LockOnMiddleRowOfAChunk", Backend::PostgreSQL, Other::Locks, kChunk + kChunk / 2},
    {"LockOnLastRowOfAChunk", Backend::PostgreSQL, Other::Locks, 2 * kChunk - 1},
    {"LockOnTheLastRow", Backend::PostgreSQL, Other::Locks, kRows - 1},
    {"LockOnARowNeedingNoChange", Backend::PostgreSQL, Other::LocksARowNeedingNoChange, kChunk + 7},
    {"ChangeInsideAChunk", Backend::PostgreSQL, Other::Changes, kChunk + 7},
    {"ChangeCommittedWhileTheRunWaits", Backend::PostgreSQL, Other::ChangesWhileTheRunWaits,
     kChunk + 7},
    {"SqliteChangeOnFirstRow", Backend::SQLite, Other::Changes, 0},
    {"SqliteChangeInsideAChunk", Backend::SQLite, Other::Changes, kChunk + 7},
    {"SqliteChangeOnTheLastRow", Backend::SQLite, Other::Changes, kRows - 1},
    {"LockInsideAChunkThenClosed", Backend::PostgreSQL, Other::Locks, kChunk + kChunk / 2, true},
    {"ChangeInsideAChunkThenClosed", Backend::PostgreSQL, Other::Changes, kChunk + 7, true},
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

constexpr const char* kTheirs = "ISENTO";  // a value the run leaves as it is

// On the run's first row, the other user does what the case says.
class OtherUsersMove : public RunObserver {
 public:
  OtherUsersMove(OtherUser& db, const Case& c) : db_(db), case_(c) {}
  ~OtherUsersMove() override {
    if (committer_.joinable()) committer_.join();
  }
  void BeforePost(std::string_view, const platform::data::FieldValue&, std::string_view,
                  const platform::data::FieldValue&) override {
    if (done_) return;
    done_ = true;
    const std::string where = " WHERE fornecedor = '" + Key(case_.row) + "'";
    switch (case_.other) {
      case Other::Locks:
      case Other::LocksARowNeedingNoChange:
        db_.Begin();
        db_.Exec("SELECT 1 FROM cad_fornecedores" + where + " FOR UPDATE");
        break;
      case Other::Changes:
        db_.Exec(std::string("UPDATE cad_fornecedores SET cgc = '") + kTheirs + "'" + where);
        break;
      case Other::ChangesWhileTheRunWaits:
        db_.Begin();
        db_.Exec(std::string("UPDATE cad_fornecedores SET cgc = '") + kTheirs + "'" + where);
        // Committed while the run waits for the row, well inside its lock time-out.
        committer_ = std::thread([this] {
          std::this_thread::sleep_for(std::chrono::milliseconds(500));
          db_.Commit();
        });
        break;
    }
  }
  void Release() {
    if (committer_.joinable()) committer_.join();
    else if (case_.other == Other::Locks || case_.other == Other::LocksARowNeedingNoChange)
      db_.Rollback();
  }

 private:
  OtherUser& db_;
  Case case_;
  bool done_ = false;
  std::thread committer_;
};

class Chunks : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    server_ = ServerEnvironment::Read();
    if (!server_) GTEST_SKIP() << "no ODBC test server: run the tests through ./dev test";
    site_ = std::make_unique<TestSite>(GetParam().backend, *server_);
    db_ = site_->Connect();
    other_ = site_->Connect();
    db_->Exec("CREATE TABLE cad_fornecedores (fornecedor varchar(4) PRIMARY KEY, cgc varchar(20), "
              "tipo varchar(1))");
    db_->Begin();
    for (int i = 0; i < kRows; ++i) {
      const bool masked = GetParam().other == Other::LocksARowNeedingNoChange && i == GetParam().row;
      db_->Exec("INSERT INTO cad_fornecedores VALUES ('" + Key(i) + "', '" +
                (masked ? Masked(i) + "', 'F')" : Cpf(i) + "', NULL)"));
    }
    db_->Commit();
  }

  // Per row: the CGC stored.
  std::vector<std::string> Stored() {
    std::vector<std::string> cgc;
    for (const auto& row : db_->Query("SELECT cgc FROM cad_fornecedores ORDER BY fornecedor"))
      cgc.push_back(row[0].value_or("NULL"));
    return cgc;
  }

  std::optional<ServerEnvironment> server_;
  std::unique_ptr<TestSite> site_;
  std::unique_ptr<OtherUser> db_, other_;
};

TEST_P(Chunks, TheRunStopsAtTheOtherUsersRowAndTheNextRunCarriesOn) {
  const Case& c = GetParam();
  site_->WriteAlias(site_->dsn(), c.other == Other::ChangesWhileTheRunWaits ? 5 : 1);
  SupplierComponents run;
  run.TFornecedores.SetBatchWrites(true);  // chunks are the batched run's
  ApplyConnectionSettings(run.Database1, site_->Settings());
  OtherUsersMove other(*other_, c);

  std::vector<std::string> want(kRows);
  for (int i = 0; i < kRows; ++i) want[static_cast<size_t>(i)] = Masked(i);
  if (c.other == Other::LocksARowNeedingNoChange) {
    // Not written, so not locked: the run goes by it.
    RunAdjustment(run.TFornecedores, run.TFornecedoresFornecedor, run.TFornecedoresCGC,
                  run.TFornecedoresTipo, &other);
    other.Release();
    EXPECT_EQ(Stored(), want);
    return;
  }
  try {
    RunAdjustment(run.TFornecedores, run.TFornecedoresFornecedor, run.TFornecedoresCGC,
                  run.TFornecedoresTipo, &other);
    ADD_FAILURE() << "the run succeeded";
  } catch (const EDBEngineError& e) {
    const ErrorCategory expected =
        c.other == Other::Locks ? ErrorCategory::RecordLocked : ErrorCategory::RecordChanged;
    EXPECT_EQ(e.Category(), expected) << e.Message();
    // The engine's words, then the row's supplier.
    const std::string& m = e.Message();
    const std::string named = "\nFornecedor '" + Key(c.row) + "'";
    EXPECT_EQ(m.find('\n') == std::string::npos ? m : m.substr(m.find('\n'), named.size()), named) << m;
  }
  other.Release();
  std::vector<std::string> stopped = want;
  for (int i = c.row; i < kRows; ++i) stopped[static_cast<size_t>(i)] = Cpf(i);
  if (c.other != Other::Locks) stopped[static_cast<size_t>(c.row)] = kTheirs;
  EXPECT_EQ(Stored(), stopped);
  ASSERT_TRUE(run.TFornecedores.Active());
  if (c.thenClosed) {
    run.TFornecedores.Close();
    EXPECT_EQ(Stored(), stopped) << "a row after the failing one was written at the close";
    return;
  }
  // A row found changed is presented as stored (a locked one may keep its edit).
  if (c.other != Other::Locks) {
    EXPECT_EQ(run.TFornecedoresCGC.AsString(), kTheirs);
  }

  // The next click, on the same open table, completes; their value stays.
  RunAdjustment(run.TFornecedores, run.TFornecedoresFornecedor, run.TFornecedoresCGC,
                run.TFornecedoresTipo);
  if (c.other != Other::Locks) want[static_cast<size_t>(c.row)] = kTheirs;
  EXPECT_EQ(Stored(), want);
}

INSTANTIATE_TEST_SUITE_P(Runs, Chunks, ::testing::ValuesIn(kCases),
                         [](const auto& p) { return std::string(p.param.name); });

// On PostgreSQL a chunk finds its rows where they were when read, and still
// checks their key and presented values. A row another user updated since, in
// a column the run doesn't present, is elsewhere now: it is still written, as
// the rows around it, while a row whose presented value they changed stops the
// run there. A table rewritten meanwhile (CLUSTER, VACUUM FULL) has every row
// elsewhere, each place holding another row: no row is written in another's place.
enum class Moved { OtherColumnAndPresentedColumn, TableRewritten };

struct MovedCase {
  const char* name;
  Moved moved;
};

const MovedCase kMovedCases[] = {
    {"OtherColumnAndPresentedColumn", Moved::OtherColumnAndPresentedColumn},
    {"TableRewritten", Moved::TableRewritten},
};

void PrintTo(const MovedCase& c, std::ostream* out) { *out << c.name; }

class MovedRows : public ::testing::TestWithParam<MovedCase> {};

// The row whose other column they update, and the row whose CGC they change:
// both in the second chunk.
constexpr int kOtherColumnRow = kChunk + 7;
constexpr int kPresentedRow = kChunk + 500;

class TheyMoveRows : public RunObserver {
 public:
  TheyMoveRows(OtherUser& db, Moved moved) : db_(db), moved_(moved) {}
  void BeforePost(std::string_view, const platform::data::FieldValue&, std::string_view,
                  const platform::data::FieldValue&) override {
    if (done_) return;
    done_ = true;
    if (moved_ == Moved::TableRewritten) {
      before_ = Place();
      db_.Exec("CLUSTER cad_fornecedores USING cad_fornecedores_backwards");
      after_ = Place();
      return;
    }
    db_.Exec("UPDATE cad_fornecedores SET nome = 'theirs' WHERE fornecedor = '" + Key(kOtherColumnRow) + "'");
    db_.Exec(std::string("UPDATE cad_fornecedores SET cgc = '") + kTheirs + "' WHERE fornecedor = '" +
             Key(kPresentedRow) + "'");
  }
  std::string before_, after_;

 private:
  std::string Place() {
    return db_.Query("SELECT ctid FROM cad_fornecedores WHERE fornecedor = '" + Key(kChunk) + "'")
        .at(0)
        .at(0)
        .value_or("");
  }
  OtherUser& db_;
  Moved moved_;
  bool done_ = false;
};

TEST_P(MovedRows, AreWrittenByKeyOrStopTheRunWhenAPresentedValueChanged) {
  const std::optional<ServerEnvironment> server = ServerEnvironment::Read();
  if (!server) GTEST_SKIP() << "no ODBC test server: run the tests through ./dev test";
  TestSite site(Backend::PostgreSQL, *server);
  const std::unique_ptr<OtherUser> db = site.Connect(), other = site.Connect();
  db->Exec("CREATE TABLE cad_fornecedores (fornecedor varchar(4) PRIMARY KEY, cgc varchar(20), "
           "tipo varchar(1), nome varchar(20))");
  db->Exec("INSERT INTO cad_fornecedores SELECT lpad(i::text, 4, '0'), lpad(i::text, 11, '0'), NULL, "
           "'n' || i FROM generate_series(0, " + std::to_string(kRows - 1) + ") AS i");
  // Rewritten in the opposite order, each row goes where another was.
  db->Exec("CREATE INDEX cad_fornecedores_backwards ON cad_fornecedores (fornecedor DESC)");
  site.WriteAlias(site.dsn(), 1);
  SupplierComponents run;
  run.TFornecedores.SetBatchWrites(true);  // chunks are the batched run's
  ApplyConnectionSettings(run.Database1, site.Settings());
  TheyMoveRows they(*other, GetParam().moved);
  auto stored = [&] {
    std::vector<std::string> rows;
    for (const auto& row : db->Query("SELECT fornecedor, cgc, tipo, nome FROM cad_fornecedores ORDER BY fornecedor"))
      rows.push_back(row[0].value_or("NULL") + " " + row[1].value_or("NULL") + " " +
                     row[2].value_or("NULL") + " " + row[3].value_or("NULL"));
    return rows;
  };
  auto row = [](int i, bool written, const std::string& nome = "") {
    return Key(i) + " " + (written ? Masked(i) + " F " : Cpf(i) + " NULL ") +
           (nome.empty() ? "n" + std::to_string(i) : nome);
  };
  std::vector<std::string> want;
  if (GetParam().moved == Moved::TableRewritten) {
    RunAdjustment(run.TFornecedores, run.TFornecedoresFornecedor, run.TFornecedoresCGC,
                  run.TFornecedoresTipo, &they);
    EXPECT_NE(they.before_, they.after_) << "the rewrite moved no row";
    for (int i = 0; i < kRows; ++i) want.push_back(row(i, true));
    EXPECT_EQ(stored(), want);
    return;
  }
  try {
    RunAdjustment(run.TFornecedores, run.TFornecedoresFornecedor, run.TFornecedoresCGC,
                  run.TFornecedoresTipo, &they);
    ADD_FAILURE() << "the run succeeded";
  } catch (const EDBEngineError& e) {
    EXPECT_EQ(e.Category(), ErrorCategory::RecordChanged) << e.Message();
    EXPECT_EQ(e.Message(), std::string(platform::data::kRecordChanged) + "\nFornecedor '" + Key(kPresentedRow) + "'");
  }
  for (int i = 0; i < kRows; ++i)
    want.push_back(i == kPresentedRow ? Key(i) + " " + kTheirs + " NULL n" + std::to_string(i)
                                      : row(i, i < kPresentedRow, i == kOtherColumnRow ? "theirs" : ""));
  EXPECT_EQ(stored(), want);
}

INSTANTIATE_TEST_SUITE_P(Runs, MovedRows, ::testing::ValuesIn(kMovedCases),
                         [](const auto& p) { return std::string(p.param.name); });

// Old values travel with the chunk and are compared as stored: text that
// means something to SQL or to an array literal must come back unchanged.
TEST(ChunkValues, OldValuesWithQuotesBackslashesAndBracesAreMatchedExactly) {
  const std::optional<ServerEnvironment> server = ServerEnvironment::Read();
  if (!server) GTEST_SKIP() << "no ODBC test server: run the tests through ./dev test";
  const char* const olds[] = {R"(123"456"789'01)", R"(123\456\789\01)", "{123,456}789 01",
                              "NULL 12345678901", "  123.456.789-01  ", "123\t456789\n01"};
  for (const Backend backend : {Backend::PostgreSQL, Backend::SQLite}) {
    TestSite site(backend, *server);
    const std::unique_ptr<OtherUser> db = site.Connect();
    db->Exec("CREATE TABLE cad_fornecedores (fornecedor varchar(4) PRIMARY KEY, cgc varchar(30), "
             "tipo varchar(1))");
    for (size_t i = 0; i < std::size(olds); ++i) {
      std::string literal;
      for (const char* p = olds[i]; *p; ++p) literal += *p == '\'' ? std::string("''") : std::string(1, *p);
      db->Exec("INSERT INTO cad_fornecedores VALUES ('" + Key(static_cast<int>(i)) + "', '" +
               literal + "', NULL)");
    }
    const RunSummary summary = RunThroughEngine(site.Settings());
    EXPECT_EQ(summary.changed, static_cast<int>(std::size(olds)));
    for (const auto& row : db->Query("SELECT cgc, tipo FROM cad_fornecedores")) {
      EXPECT_EQ(row[0], "123.456.789-01");
      EXPECT_EQ(row[1], "F");
    }
  }
}

// The table is read in blocks into buffers as wide as the columns: keys that
// fill their column with two-byte characters, over more rows than one fetch
// takes, come back whole, so every row is found again when it is written.
TEST(ChunkValues, KeysOfTwoByteCharactersAtFullWidthAreReadWhole) {
  const std::optional<ServerEnvironment> server = ServerEnvironment::Read();
  if (!server) GTEST_SKIP() << "no ODBC test server: run the tests through ./dev test";
  constexpr int kMany = 12000;
  TestSite site(Backend::PostgreSQL, *server);
  const std::unique_ptr<OtherUser> db = site.Connect();
  db->Exec("CREATE TABLE cad_fornecedores (fornecedor varchar(7) PRIMARY KEY, cgc varchar(20), "
           "tipo char(1))");
  // ãç in Windows-1252, the data source's client encoding; two bytes each as the server stores them.
  db->Exec("INSERT INTO cad_fornecedores SELECT '\xE3\xE7' || lpad(i::text, 5, '0'), "
           "lpad(i::text, 11, '0'), NULL FROM generate_series(1, " + std::to_string(kMany) + ") AS i");
  const RunSummary summary = RunThroughEngine(site.Settings());
  EXPECT_EQ(summary.changed, kMany);
  const Rows masked = db->Query(
      "SELECT count(*) FROM cad_fornecedores WHERE cgc ~ '^[0-9]{3}\\.[0-9]{3}\\.[0-9]{3}-[0-9]{2}$' "
      "AND tipo = 'F' AND fornecedor ~ '^\xE3\xE7[0-9]{5}$'");
  ASSERT_EQ(masked.size(), 1u);
  EXPECT_EQ(masked[0][0], std::to_string(kMany));
}

}  // namespace
}  // namespace odbctest
