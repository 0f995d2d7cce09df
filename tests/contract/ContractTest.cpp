// The driver contract (platform/data/Driver.h), the same cases on every
// back-end. A back-end joins by one line of kBackends.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>

#include "adjust/AdjustmentRun.h"
#include "adjust/SupplierComponents.h"
#include "platform/data/BuiltInDrivers.h"
#include "platform/data/Errors.h"
#include "tests/contract/Backend.h"

namespace contract {
namespace {

using platform::data::ChangedFields;
using platform::data::DriverParams;
using platform::data::CursorRequest;
using platform::data::DriverConnection;
using platform::data::DriverCursor;
using platform::data::EDBEngineError;
using platform::data::ErrorCategory;
using platform::data::FieldValue;
using platform::data::FilterKind;
using platform::data::RowValues;
using platform::data::ValueView;

struct BackendRow {
  const char* name;
  Made (*make)();
};
const BackendRow kBackends[] = {
    {"ParadoxOurWriter", MakeParadoxOurs},
    {"ParadoxPxlib", MakeParadoxPxlib},
    {"ParadoxHoldingTwoRows", MakeParadoxHoldingTwoRows},
    {"Firebird", MakeFirebird},
    {"PostgreSQL", MakePostgres},
    {"SQLite", MakeSqlite},
};

const Shape kShapes[] = {
    {"KeyedMixedCaseExtraColumns", true, true, true},
    {"UnkeyedFoldedNames", false, false, false},
    {"KeyedFoldedNames", true, false, false},
    {"UnkeyedMixedCaseExtraColumns", false, true, true},
    {"KeyedByAnIdNotPresented", true, true, false, true},
    {"KeyedCharCgc", true, false, false, false, true},
    {"KeyedNomeBetween", true, true, false, false, false, true},
};
const Shape& kKeyed = kShapes[0];
// Another user's row is checked on every captured column: with CGC and Tipo
// next to Fornecedor, and apart from it as in real tables.
const Shape* const kLostUpdateShapes[] = {&kShapes[0], &kShapes[6]};

// Stored out of key order; F02 has no CGC and is not visible; F04 needs no change.
const std::vector<Supplier> kRows = {
    {"F03", "11144477735", "F"},        {"F01", "12345678000195", "J"},
    {"F02", std::nullopt, "F"},         {"F05", "98765432000198", "J"},
    {"F04", "12.345.678/0001-95", "J"}, {"F06", "52998224725", "F"},
    {"F07", "11222333000181", "J"},
};
// The visible rows in cursor order, and what a run writes into each.
const std::vector<std::pair<std::string, std::string>> kTargets = {
    {"F01", "12.345.678/0001-95"}, {"F03", "111.444.777-35"},    {"F04", "12.345.678/0001-95"},
    {"F05", "98.765.432/0001-98"}, {"F06", "529.982.247-25"},    {"F07", "11.222.333/0001-81"},
};
// Seven rows less F02. It must equal the size of kTargets, and the texts "Row 6" and "rows 0 to 5"
// in kMisuses depend on it too.
constexpr int kVisible = 6;

// The stored rows after a run that wrote the first `written` visible rows.
std::vector<Supplier> After(int written) {
  // The map puts the rows in code order, whatever the order of kRows, so that the result compares
  // directly with Stored(). After(2) gives F01 and F03 their punctuated CGC, while F05 to F07 keep
  // bare digits and F02 stays null.
  std::map<std::string, Supplier> rows;
  for (const Supplier& r : kRows) rows[r.fornecedor] = r;
  for (int i = 0; i < written; ++i) rows[kTargets[i].first].cgc = kTargets[i].second;
  std::vector<Supplier> sorted;
  for (const auto& [code, row] : rows) sorted.push_back(row);
  return sorted;
}

// A presented value, copied.
FieldValue Presented(const DriverCursor& cursor, int row, size_t field) {
  const ValueView value = cursor.Value(row, field);
  return value ? FieldValue(std::string(*value)) : std::nullopt;
}

// The row's three presented values, copied.
RowValues PresentedRow(const DriverCursor& cursor, int row) {
  return {Presented(cursor, row, 0), Presented(cursor, row, 1), Presented(cursor, row, 2)};
}

// Only CGC changes.
ChangedFields NewCgc(const FieldValue& cgc) {
  ChangedFields changes(3);
  if (cgc) changes.Assign(1, *cgc);
  else changes.AssignNull(1);
  return changes;
}

// No error means that the loop and the Flush both went through. failedRow is -1 then, and also
// when a failing Flush names no row.
struct Outcome {
  std::optional<EDBEngineError> error;
  int failedRow = -1;
};

// The caller's loop: each visible row locked and written one after another, then Flush.
Outcome RunRows(DriverCursor& cursor) {
  int current = -1;
  try {
    for (int i = 0; i < cursor.RecordCount(); ++i) {
      current = i;
      cursor.LockRow(i);
      cursor.WriteRow(i, NewCgc(kTargets.at(static_cast<size_t>(i)).second));
    }
    current = -1;
    cursor.Flush();
  } catch (const EDBEngineError& e) {
    return {e, e.Row() >= 0 ? e.Row() : current};
  }
  return {};
}

// Without a line break find gives npos, and substr then returns the whole text.
std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

// Each back-end in both runs: row by row (the default) and batched.
struct Param {
  BackendRow backend;
  bool batch;
};
void PrintTo(const Param& p, std::ostream* out) { *out << p.backend.name << (p.batch ? "Batched" : ""); }

class Contract : public ::testing::TestWithParam<Param> {
 protected:
  void SetUp() override {
    if (!Fresh()) GTEST_SKIP() << skipped_;
  }
  // A new site of the back-end under test; false when its server is not there.
  bool Fresh() {
    backend_.reset();  // one site at a time
    Made made = GetParam().backend.make();
    skipped_ = made.skipped;
    backend_ = std::move(made.backend);
    return backend_ != nullptr;
  }
  Backend& b() { return *backend_; }

  DriverParams Params(const std::optional<std::string>& lockTimeout) {
    DriverParams params = b().Params();
    if (lockTimeout) params.Take("LOCK TIMEOUT", *lockTimeout);
    return params;
  }
  std::unique_ptr<DriverConnection> Connect(const std::optional<std::string>& lockTimeout = "1") {
    return b().Connect(Params(lockTimeout));
  }
  bool Batched() const { return GetParam().batch; }
  std::unique_ptr<DriverCursor> Open(DriverConnection& connection,
                                            const std::string& table = "Cad_Fornecedores",
                                            std::vector<std::string> fields = {"Fornecedor", "CGC",
                                                                               "Tipo"}) {
    CursorRequest request;
    request.tableName = table;
    request.indexFieldName = "Fornecedor";
    request.filter = {FilterKind::IsNotNull, "CGC"};
    request.fieldNames = std::move(fields);
    request.batchWrites = Batched();
    return connection.OpenCursor(request);
  }

  std::unique_ptr<Backend> backend_;
  std::string skipped_;
};

TEST_P(Contract, RunsOverEveryShapeAndASecondRunChangesNothing) {
  for (const Shape& shape : kShapes) {
    SCOPED_TRACE(shape.name);
    ASSERT_TRUE(Fresh());
    b().CreateTable(shape, kRows);
    auto connection = Connect();
    {
      auto cursor = Open(*connection);
      ASSERT_EQ(cursor->RecordCount(), kVisible);
      const Outcome first = RunRows(*cursor);
      ASSERT_FALSE(first.error) << first.error->Message();
      for (int i = 0; i < kVisible; ++i)
        EXPECT_EQ(Presented(*cursor, i, 1), kTargets[i].second) << "presented after the write";
    }
    EXPECT_EQ(b().Stored(), After(kVisible));

    auto second = Open(*connection);
    for (int i = 0; i < kVisible; ++i) {
      EXPECT_EQ(Presented(*second, i, 0), kTargets[i].first);
      EXPECT_EQ(Presented(*second, i, 1), kTargets[i].second);
    }
    const Outcome again = RunRows(*second);
    ASSERT_FALSE(again.error) << again.error->Message();
    second.reset();
    EXPECT_EQ(b().Stored(), After(kVisible));
  }
}

struct OtherUserCase {
  const char* what;
  int row;
  bool holds;  // holds the row's lock; else changes the row
};
// The rows are indexes into kTargets: 0 is F01, 3 is F05 and 5 is F07.
const OtherUserCase kOtherUser[] = {
    {"first row held", 0, true},    {"middle row held", 3, true},
    {"last row held", 5, true},     {"first row changed", 0, false},
    {"middle row changed", 3, false}, {"last row changed", 5, false},
};

TEST_P(Contract, AnotherUsersRowStopsTheRunThereAndKeepsTheirs) {
  for (const Shape* shape : kLostUpdateShapes) {
    for (const OtherUserCase& c : kOtherUser) {
      SCOPED_TRACE(std::string(shape->name) + ", " + c.what);
      ASSERT_TRUE(Fresh());
      b().CreateTable(*shape, kRows);
      auto connection = Connect();
      auto cursor = Open(*connection);
      const std::string code = kTargets[c.row].first;
      const std::string theirs = "99.999.999/9999-99";
      if (c.holds) b().Hold(code);
      else b().Change(code, theirs);

      const Outcome outcome = RunRows(*cursor);
      b().Release();
      ASSERT_TRUE(outcome.error) << "the run went through";
      const EDBEngineError& e = *outcome.error;
      // A back-end without row locks is held whole: the run stops at its first write.
      const int stopsAt = c.holds && !b().traits().rowLocks ? 0 : c.row;
      EXPECT_EQ(outcome.failedRow, stopsAt);
      EXPECT_EQ(e.Category(), c.holds ? ErrorCategory::RecordLocked : ErrorCategory::RecordChanged);
      EXPECT_EQ(FirstLine(e.Message()),
                c.holds ? platform::data::kRecordLocked : platform::data::kRecordChanged);

      std::vector<Supplier> expected = After(stopsAt);
      if (!c.holds) {
        for (Supplier& s : expected)
          if (s.fornecedor == code) s.cgc = theirs;
        EXPECT_EQ(Presented(*cursor, c.row, 1), theirs) << "the cursor presents the stored row";
      }
      cursor.reset();
      EXPECT_EQ(b().Stored(), expected);
    }
  }
}

// The line `n` (from 0) of a text.
std::string Line(const std::string& text, int n) {
  size_t from = 0;
  for (int i = 0; i < n && from != std::string::npos; ++i) {
    from = text.find('\n', from);
    if (from != std::string::npos) ++from;
  }
  if (from == std::string::npos) return {};
  return text.substr(from, text.find('\n', from) - from);
}

// The program's own run over the back-end's table: the supplier register's
// components, connected with the back-end's parameters, in the mode under test.
struct ProgramRun {
  ProgramRun(Backend& backend, bool batch) {
    c.Database1.SetDriverName(backend.DriverName());
    c.Database1.Params().Clear();
    for (const std::string& line : backend.ParamLines()) c.Database1.Params().Add(line);
    c.Database1.Params().Add("LOCK TIMEOUT=1");
    c.TFornecedores.SetBatchWrites(batch);
    c.Database1.SetConnected(true);
  }
  RunSummary Run(RunObserver* observer = nullptr) {
    return RunAdjustment(c.TFornecedores, c.TFornecedoresFornecedor, c.TFornecedoresCGC, c.TFornecedoresTipo,
                         observer);
  }
  SupplierComponents c;
};

// Does its part once, as the run is about to write its first row.
class OtherUserMidRun : public RunObserver {
 public:
  explicit OtherUserMidRun(std::function<void()> act) : act_(std::move(act)) {}
  void BeforePost(std::string_view, const platform::data::FieldValue&, std::string_view,
                  const platform::data::FieldValue&) override {
    if (act_) std::exchange(act_, nullptr)();
  }

 private:
  std::function<void()> act_;
};

// The program's run stops at another user's row with the engine's words, and
// names the row's supplier on the next line. Run again on the table left
// open, it carries on from there, and a row found changed keeps the other
// user's value: the edit that met it is given up, not tried again.
TEST_P(Contract, TheProgramsRunNamesTheSupplierItStoppedAtAndARetryKeepsTheirs) {
  for (const OtherUserCase& c : kOtherUser) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(Fresh());
    b().CreateTable(kKeyed, kRows);
    const std::string code = kTargets[c.row].first;
    const std::string theirs = "99.999.999/9999-99";  // left as it is by the run
    ProgramRun run(b(), Batched());
    OtherUserMidRun other([&] {
      if (c.holds) b().Hold(code);
      else b().Change(code, theirs);
    });
    try {
      run.Run(&other);
      ADD_FAILURE() << "the run went through";
    } catch (const EDBEngineError& e) {
      // A back-end without row locks is held whole: the run stops at its first write.
      const int stopsAt = c.holds && !b().traits().rowLocks ? 0 : c.row;
      EXPECT_EQ(e.Category(), c.holds ? ErrorCategory::RecordLocked : ErrorCategory::RecordChanged);
      EXPECT_EQ(Line(e.Message(), 0), c.holds ? platform::data::kRecordLocked : platform::data::kRecordChanged);
      EXPECT_EQ(Line(e.Message(), 1), "Fornecedor '" + kTargets[static_cast<size_t>(stopsAt)].first + "'")
          << e.Message();
    }
    b().Release();
    ASSERT_TRUE(run.c.TFornecedores.Active()) << "the table stays open after a failure";
    EXPECT_NO_THROW(run.Run());
    std::vector<Supplier> expected = After(kVisible);
    if (!c.holds)
      for (Supplier& s : expected)
        if (s.fornecedor == code) s.cgc = theirs;
    EXPECT_EQ(b().Stored(), expected);
  }
}

// The row-by-row run writes every visited row back; the batched one only
// those that change (F04 needs none).
TEST_P(Contract, EveryVisitedRowIsWrittenOnceUnlessBatched) {
  b().CreateTable(kKeyed, kRows);
  if (!b().CountWrites()) GTEST_SKIP() << "no triggers to count the writes with";
  auto connection = Connect();
  auto cursor = Open(*connection);
  const Outcome outcome = RunRows(*cursor);
  ASSERT_FALSE(outcome.error) << outcome.error->Message();
  cursor.reset();
  EXPECT_EQ(b().Writes(), Batched() ? kVisible - 1 : kVisible);
  EXPECT_EQ(b().Stored(), After(kVisible));
}

// F04 needs no change. Written back row by row, another user's lock on it
// stops the run there; the batched run leaves it alone and goes on.
TEST_P(Contract, AHeldRowThatNeedsNoChangeStopsOnlyTheRowByRowRun) {
  b().CreateTable(kKeyed, kRows);
  auto connection = Connect();
  auto cursor = Open(*connection);
  const int f04 = 2;
  b().Hold(kTargets[f04].first);
  const Outcome outcome = RunRows(*cursor);
  b().Release();
  // A back-end without row locks is held whole: the run stops at its first write.
  const int stopsAt = !b().traits().rowLocks ? 0 : Batched() ? -1 : f04;
  if (stopsAt < 0) {
    EXPECT_FALSE(outcome.error) << outcome.error->Message();
  } else {
    ASSERT_TRUE(outcome.error) << "the run went through";
    EXPECT_EQ(outcome.failedRow, stopsAt);
    EXPECT_EQ(outcome.error->Category(), ErrorCategory::RecordLocked) << outcome.error->Message();
  }
  cursor.reset();
  EXPECT_EQ(b().Stored(), After(stopsAt < 0 ? kVisible : stopsAt));
}

TEST_P(Contract, ARowThatNeedsNoChangeIsLeftAsStored) {
  for (const Shape* shape : kLostUpdateShapes) {
    SCOPED_TRACE(shape->name);
    ASSERT_TRUE(Fresh());
    b().CreateTable(*shape, kRows);
    auto connection = Connect();
    auto cursor = Open(*connection);
    const int f04 = 2;
    ChangedFields presented(3);
    for (size_t j = 0; j < 3; ++j) {
      const FieldValue value = Presented(*cursor, f04, j);
      if (value) presented.Assign(j, *value);
      else presented.AssignNull(j);
    }
    ASSERT_EQ(presented.Value(1), kTargets[f04].second);
    // Another user changes it meanwhile: rewriting its presented values must not undo that.
    b().Change("F04", "11.111.111/1111-11");
    try {
      cursor->LockRow(f04);
      cursor->WriteRow(f04, presented);
      cursor->Flush();
    } catch (const EDBEngineError& e) {
      EXPECT_EQ(e.Category(), ErrorCategory::RecordChanged) << e.Message();
    }
    cursor.reset();
    std::vector<Supplier> expected = After(0);
    for (Supplier& s : expected)
      if (s.fornecedor == "F04") s.cgc = "11.111.111/1111-11";
    EXPECT_EQ(b().Stored(), expected);
  }
}

// What a caller hands over for a row's CGC: the target of a run, the value
// the row held at open, or a third value.
enum class Cgc { Target, AsOpened, Third };
struct HandOverCase {
  const char* what;
  std::vector<std::pair<int, Cgc>> rows;  // in the order handed over
};
const HandOverCase kHandOvers[] = {
    {"a row handed over twice, back to its value at open", {{0, Cgc::Target}, {1, Cgc::Target}, {1, Cgc::AsOpened}}},
    {"a row handed over twice, then a third value", {{0, Cgc::Target}, {1, Cgc::Target}, {1, Cgc::Third}}},
    {"moving back before a flush, to the value at open",
     {{0, Cgc::Target}, {1, Cgc::Target}, {3, Cgc::Target}, {4, Cgc::Target}, {1, Cgc::AsOpened}}},
    {"moving back before a flush, to a third value",
     {{0, Cgc::Target}, {1, Cgc::Target}, {3, Cgc::Target}, {4, Cgc::Target}, {1, Cgc::Third}}},
};

// A row handed over again, or after later rows, is written after the rows
// handed over before it and compared with what they wrote: the last values
// handed over are the ones stored and presented.
TEST_P(Contract, ARowHandedOverAgainIsWrittenAfterTheRowsBeforeIt) {
  for (const HandOverCase& c : kHandOvers) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(Fresh());
    b().CreateTable(kKeyed, kRows);
    auto connection = Connect();
    auto cursor = Open(*connection);
    std::vector<RowValues> atOpen;
    for (int i = 0; i < kVisible; ++i) atOpen.push_back(PresentedRow(*cursor, i));
    std::map<std::string, Supplier> want;
    for (const Supplier& r : kRows) want[r.fornecedor] = r;
    std::map<int, std::optional<std::string>> last;
    for (const auto& [row, cgc] : c.rows) {
      RowValues values = atOpen[static_cast<size_t>(row)];
      values[1] = cgc == Cgc::Target     ? kTargets[static_cast<size_t>(row)].second
                  : cgc == Cgc::AsOpened ? atOpen[static_cast<size_t>(row)][1]
                                         : "99.999.999/9999-99";
      cursor->LockRow(row);
      cursor->WriteRow(row, NewCgc(values[1]));
      want[*values[0]].cgc = values[1];
      last[row] = values[1];
    }
    cursor->Flush();
    for (const auto& [row, cgc] : last) EXPECT_EQ(Presented(*cursor, row, 1), cgc) << "presented, row " << row;
    cursor.reset();
    std::vector<Supplier> stored;
    for (const auto& [code, row] : want) stored.push_back(row);
    EXPECT_EQ(b().Stored(), stored);
  }
}

// A row refused before it is written (its value too long) comes after the
// rows handed over before it: those are written by the call that refuses it,
// before the caller hears of it, and stay written with no Flush.
TEST_P(Contract, ARefusedRowComesAfterTheRowsHandedOverBeforeIt) {
  b().CreateTable(kKeyed, kRows);
  auto connection = Connect();
  auto cursor = Open(*connection);
  const int refused = 3;
  try {
    for (int i = 0; i <= refused; ++i) {
      cursor->LockRow(i);
      cursor->WriteRow(i, NewCgc(i == refused ? std::string(kCgcWidth + 1, '1') : kTargets[static_cast<size_t>(i)].second));
    }
    ADD_FAILURE() << "the value was taken";
  } catch (const EDBEngineError& e) {
    EXPECT_EQ(e.Category(), ErrorCategory::ValueTooLong) << e.Message();
    EXPECT_TRUE(e.Row() == -1 || e.Row() == refused) << "names row " << e.Row();
  }
  for (int i = 0; i < refused; ++i) EXPECT_EQ(Presented(*cursor, i, 1), kTargets[static_cast<size_t>(i)].second);
  EXPECT_EQ(Presented(*cursor, refused, 1), "98765432000198") << "the refused row keeps its value";
  cursor.reset();  // given up: nothing held is written from here
  EXPECT_EQ(b().Stored(), After(refused));
}

TEST_P(Contract, AValueTooLongForItsColumnIsRefusedAndNothingIsCut) {
  b().CreateTable(kKeyed, kRows);
  auto connection = Connect();
  auto cursor = Open(*connection);
  try {
    cursor->LockRow(0);
    cursor->WriteRow(0, NewCgc(std::string(kCgcWidth + 1, '1')));
    cursor->Flush();
    ADD_FAILURE() << "the value was taken";
  } catch (const EDBEngineError& e) {
    EXPECT_EQ(e.Category(), ErrorCategory::ValueTooLong) << e.Message();
  }
  cursor.reset();
  EXPECT_EQ(b().Stored(), After(0));
}

struct MisuseCase {
  const char* what;
  void (*call)(DriverCursor& cursor);
  const char* message;
};
const MisuseCase kMisuses[] = {
    {"Value past the end", [](DriverCursor& c) { c.Value(kVisible, 0); },
     "Row 6 is outside the table (rows 0 to 5)"},
    {"Value(-1)", [](DriverCursor& c) { c.Value(-1, 0); },
     "Row -1 is outside the table (rows 0 to 5)"},
    {"Value of a field past the last", [](DriverCursor& c) { c.Value(0, 3); },
     "Field 3 is outside the row (fields 0 to 2)"},
    {"LockRow(-1)", [](DriverCursor& c) { c.LockRow(-1); },
     "Row -1 is outside the table (rows 0 to 5)"},
    {"LockRow past the end", [](DriverCursor& c) { c.LockRow(kVisible); },
     "Row 6 is outside the table (rows 0 to 5)"},
    {"WriteRow past the end",
     [](DriverCursor& c) {
       c.WriteRow(kVisible, NewCgc("1"));
       c.Flush();
     },
     "Row 6 is outside the table (rows 0 to 5)"},
    {"WriteRow with one value of three",
     [](DriverCursor& c) {
       ChangedFields one(1);
       one.Assign(0, "12.345.678/0001-95");
       c.LockRow(0);
       c.WriteRow(0, one);
       c.Flush();
     },
     "Wrong number of values for a row: 1 given, 3 fields presented"},
};

TEST_P(Contract, AMisusedCallIsRefusedWithOneText) {
  b().CreateTable(kKeyed, kRows);
  auto connection = Connect();
  for (const MisuseCase& c : kMisuses) {
    SCOPED_TRACE(c.what);
    // A new cursor for each misuse, but the same connection, which therefore has to stay usable
    // after a refusal.
    auto cursor = Open(*connection);
    try {
      c.call(*cursor);
      ADD_FAILURE() << "no error";
    } catch (const EDBEngineError& e) {
      EXPECT_EQ(e.Category(), ErrorCategory::General);
      EXPECT_EQ(e.Message(), c.message);
    }
  }
  EXPECT_EQ(b().Stored(), After(0));
}

TEST_P(Contract, AColumnNameMatchingTwoColumnsButForCaseIsAmbiguous) {
  if (!b().traits().namesDifferInCase) GTEST_SKIP() << "column names here never differ only in case";
  b().CreateTwinColumns();
  auto connection = Connect();
  try {
    // "Cgc" equals neither "CGC" nor "cgc" exactly but matches both when case is ignored, so there
    // is no column to prefer.
    Open(*connection, "Twins", {"Fornecedor", "Cgc"});
    ADD_FAILURE() << "opened";
  } catch (const EDBEngineError& e) {
    EXPECT_EQ(e.Category(), ErrorCategory::General);
    EXPECT_EQ(e.Message(), "Field name 'Cgc' is ambiguous in Twins: it differs only in case");
  }
  EXPECT_NO_THROW(Open(*connection, "Twins", {"Fornecedor", "CGC"})) << "the exact name wins";
}

struct LockTimeoutCase {
  std::optional<std::string> text;  // nullopt: not given
  int seconds;                      // -1: refused
};
// A missing and an empty value both give 5 seconds. 3600 is the highest value taken, and "5s"
// shows that a number followed by other text is refused whole.
const LockTimeoutCase kLockTimeouts[] = {
    {std::nullopt, 5}, {"", 5}, {"0", 0}, {"5", 5}, {"3600", 3600},
    {"4000", -1},      {"abc", -1}, {"-1", -1}, {"5s", -1},
};

TEST_P(Contract, LockTimeoutIsReadOneWay) {
  for (const LockTimeoutCase& c : kLockTimeouts) {
    SCOPED_TRACE("LOCK TIMEOUT=" + c.text.value_or("(none)"));
    if (c.seconds >= 0) {
      // Parsed once for every back-end; each takes the whole range (one that
      // never waits has no use for it).
      EXPECT_EQ(Params(c.text).LockTimeout(), c.seconds);
      EXPECT_NO_THROW(Connect(c.text));
      continue;
    }
    try {
      Connect(c.text);
      ADD_FAILURE() << "accepted";
    } catch (const EDBEngineError& e) {
      EXPECT_EQ(e.Category(), ErrorCategory::General);
      EXPECT_EQ(e.Message(), "Invalid LOCK TIMEOUT '" + *c.text + "': seconds, from 0 to 3600");
    }
  }
}

TEST_P(Contract, ALostConnectionSaysSo) {
  if (!b().traits().server) GTEST_SKIP() << "no connection to lose";
  b().CreateTable(kKeyed, kRows);
  auto connection = Connect();
  auto cursor = Open(*connection);
  // Cut after the cursor is open, so the loss is met in the middle of the run, at whichever call
  // first needs the server.
  b().CutOtherConnections();
  const Outcome outcome = RunRows(*cursor);
  ASSERT_TRUE(outcome.error) << "the run went through";
  EXPECT_EQ(outcome.error->Category(), ErrorCategory::Connection) << outcome.error->Message();
  // rfind with position 0 can match only at the start, so this asks that the message begin with
  // the text, whatever follows it.
  EXPECT_EQ(outcome.error->Message().rfind(platform::data::kConnectionLost, 0), 0u)
      << outcome.error->Message();
  cursor.reset();
  EXPECT_EQ(b().Stored(), After(0));
}

std::vector<Param> Params() {
  std::vector<Param> params;
  for (const bool batch : {false, true})
    for (const BackendRow& b : kBackends) params.push_back({b, batch});
  return params;
}

INSTANTIATE_TEST_SUITE_P(Backends, Contract, ::testing::ValuesIn(Params()), [](const auto& p) {
  return std::string(p.param.backend.name) + (p.param.batch ? "Batched" : "");
});

}  // namespace
}  // namespace contract
