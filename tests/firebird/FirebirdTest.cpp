// The InterBase kind through the engine, on the private Firebird server.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>
#include <string>
#include <vector>

#include "adjust/SupplierComponents.h"
#include "connection/ConnectionSetup.h"
#include "platform/data/Errors.h"
#include "tests/firebird/Require.h"
#include "tests/firebird/TestSite.h"

namespace fbtest {
namespace {

using platform::data::EDBEngineError;
using platform::data::ErrorCategory;

// Runs the supplier adjustment against real Firebird tables and compares the stored rows, the
// run's counts and the error it throws. Each test gets its server through REQUIRE_SERVER, makes a
// table in a TestSite, and then runs the whole engine with RunThroughEngine; where something must
// happen between opening and running, or a field is inspected, it opens SupplierComponents itself.
// Settings must be applied to Database1 before the table is opened. Sessions from site.Connect()
// play a second user who locks, changes or deletes rows, and site.Rows() shows what is stored
// afterwards.
const std::nullopt_t NUL = std::nullopt;

// The rows a run starts from.
const std::vector<Supplier> kBefore = {
    {"001", "123.456.789-01", NUL, "masked CPF, no type"},
    {"002", "12345678000195", "F", "bare CNPJ, type kept"},
    {"003", "123456789012", NUL, "12 digits"},
    {"004", NUL, NUL, "no CGC: not visited"},
    {"005", "98765432100", "J", "bare CPF, type kept"},
    {"006", "", NUL, "empty CGC"},
    {"007", "11.222.333/0001-81", "", "blank type holds a value"},  // stored as CHAR(1) ' '
};

// Runs until the error and returns it; fails the test when there is none.
EDBEngineError RunExpectingError(const ConnectionSettings& settings) {
  try {
    RunThroughEngine(settings);
  } catch (const EDBEngineError& e) {
    // The error is returned as a copy, so callers can still read its category and message after
    // the handler has ended.
    return e;
  }
  // ADD_FAILURE records the failure but does not leave the function; the ASSERT_ macros would not
  // compile here, since they need a void return type. The General error below only gives the
  // caller something to go on with.
  ADD_FAILURE() << "the run succeeded";
  return EDBEngineError(ErrorCategory::General, "");
}

// The cursor keeps values of up to 64 bytes in place and longer ones aside:
// both are presented, found and checked as stored.
TEST(Firebird, ValuesLongerThanTheCursorsCellsAreWrittenAsWell) {
  REQUIRE_SERVER();
  // With a digit appended the two codes are 71 bytes long and differ only in the last one, so a
  // comparison that stopped at 64 bytes would take one row for the other. The other code is
  // exactly 64 bytes, the longest that is still kept in place.
  const std::string code(70, 'K');
  const std::string wide(64, 'W');
  struct Case {
    const char* why;
    TableShape shape;
  } cases[] = {
      {"keyed by a long Fornecedor", {false, "FORNECEDOR", "VARCHAR(20)", "VARCHAR(90)"}},
      {"no key: the long old values find the row", {false, "", "VARCHAR(20)", "VARCHAR(90)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    TestSite site(*server);
    site.CreateTable(c.shape, {{code + "1", "12345678901", NUL, "x"},
                               {wide, "98765432100", NUL, "y"},
                               {code + "2", "12345678000195", "F", "z"}});
    EXPECT_EQ(RunThroughEngine(site.Settings()).changed, 3);
    // The expected rows stand in order of supplier code, not in the order they were inserted.
    // Types change only from NULL to F here; the third inserted row keeps the F it had although
    // its 14 digits get the CNPJ format.
    EXPECT_EQ(site.Rows(), (std::vector<Supplier>{{code + "1", "123.456.789-01", "F", "x"},
                                                  {code + "2", "12.345.678/0001-95", "F", "z"},
                                                  {wide, "987.654.321-00", "F", "y"}}));
    // A second run over values already formatted must count no change, so the adjustment can be
    // repeated without further effect.
    EXPECT_EQ(RunThroughEngine(site.Settings()).changed, 0);
  }
}

// Without a key, a search by the old values matches both rows. The run must still visit two rows
// and leave both adjusted, neither failing on the double match nor skipping the twin.
TEST(Firebird, RowsAlikeInEveryColumnAreEachWrittenOnce) {
  REQUIRE_SERVER();
  TestSite site(*server);
  site.CreateTable({false, ""},
                   {{"001", "12345678901", NUL, "x"}, {"001", "12345678901", NUL, "x"}});
  EXPECT_EQ(RunThroughEngine(site.Settings()).visited, 2);
  const Supplier done{"001", "123.456.789-01", "F", "x"};
  EXPECT_EQ(site.Rows(), (std::vector<Supplier>{done, done}));
}

// Some literals are split right after an escape because \x takes in every hex digit that follows:
// written in one piece, \xBA456 would be read as a single number, and the c and a of "car" would
// be swallowed too.
TEST(Firebird, BytesOutsideAsciiComeBackUnchanged) {
  REQUIRE_SERVER();
  // Windows-1252: Ç ã õ º ª and a no-break space; 0x81 has no character there.
  const std::vector<Supplier> before = {
      {"\xC7\xE3\xF5",
       "123\xBA"
       "456\xBA"
       "789\xAA"
       "01",
       NUL,
       "Jo\xE3o A\xE7\xFA"
       "car"},
      {"A\xE7\xFA", "CNPJ\xA0n\xBA 1", NUL, "\xC1gua \x81 Doce"},
  };
  // The first CGC holds 11 digits once the ordinal signs are passed over, so it becomes
  // 123.456.789-01 with type F. The second holds a single digit, so both its text and its NULL
  // type must stay.
  const std::vector<Supplier> after = {
      {"\xC7\xE3\xF5", "123.456.789-01", "F",
       "Jo\xE3o A\xE7\xFA"
       "car"},
      {"A\xE7\xFA", "CNPJ\xA0n\xBA 1", NUL, "\xC1gua \x81 Doce"},
  };
  struct Case {
    const char* why;
    const char* databaseCharset;
    const char* connectionCharset;
    bool upperCase;
    const char* encoding;  // what the cursor says its text is
  } cases[] = {
      {"NONE columns, bytes as stored", "NONE", "", false, "CP1252"},
      {"WIN1252 columns, connection NONE", "WIN1252", "", true, "CP1252"},
      {"WIN1252 columns, connection WIN1252", "WIN1252", "WIN1252", false, "CP1252"},
      {"WIN1252 columns, connection UTF8: converted both ways", "WIN1252", "UTF8", false, "UTF-8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    TestSite site(*server, c.databaseCharset);
    // Keyed by the non-ASCII supplier code: the key goes back to the server unchanged.
    std::vector<Supplier> rows = before;
    // The byte with no character in Windows-1252 is kept only for the NONE database; the WIN1252
    // ones get the same name without it.
    if (std::string(c.databaseCharset) == "WIN1252") rows[1].nome = "\xC1gua Doce";
    site.CreateTable({c.upperCase, "FORNECEDOR"}, rows);
    site.WriteAlias(1, c.connectionCharset);
    RunThroughEngine(site.Settings());
    std::vector<Supplier> want = after;
    // The expected name is taken from the row really inserted, so it follows the replacement made
    // above.
    want[1].nome = rows[1].nome;
    std::vector<Supplier> got = site.Rows();
    // Both lists are sorted here by plain byte order, so the comparison does not depend on how the
    // server orders accented letters.
    std::sort(want.begin(), want.end(),
              [](auto& a, auto& b) { return a.fornecedor < b.fornecedor; });
    std::sort(got.begin(), got.end(),
              [](auto& a, auto& b) { return a.fornecedor < b.fornecedor; });
    EXPECT_EQ(got, want);

    // A second set of components is opened just to ask the cursor for its encoding. Only the UTF8
    // connection reports UTF-8; the others report CP1252, even where the column or connection is
    // NONE.
    SupplierComponents components;
    ApplyConnectionSettings(components.Database1, site.Settings());
    components.TFornecedores.Open();
    EXPECT_EQ(components.TFornecedores.Encoding(), c.encoding);
  }
}

TEST(Firebird, ARowAnotherUserHoldsStopsTheRunThere) {
  REQUIRE_SERVER();
  const std::vector<Supplier> before = {
      {"001", "11111111111", NUL, "a"},
      {"002", "22222222222", NUL, "b"},
      {"003", "33333333333", NUL, "c"},
      {"004", "44444444444", NUL, "d"},
  };
  for (const char* key : {"FORNECEDOR", ""}) {
    SCOPED_TRACE(*key ? "keyed" : "no primary key");
    TestSite site(*server);
    site.CreateTable({false, key}, before);
    auto other = site.Connect();
    // The update stays uncommitted in an open transaction, which keeps row 003 locked for the
    // whole run.
    other->Begin();
    other->ExecHeld(
        "UPDATE \"Cad_Fornecedores\" SET \"Nome\" = 'held' WHERE \"Fornecedor\" = '003'");

    const EDBEngineError e = RunExpectingError(site.Settings());
    EXPECT_EQ(e.Category(), ErrorCategory::RecordLocked);
    // rfind with position 0 can match only at the very start, so a result of 0 means the message
    // begins with this text. Whatever follows it is left unchecked and printed if the test fails.
    EXPECT_EQ(e.Message().rfind(platform::data::kRecordLocked, 0), 0u) << e.Message();

    const std::vector<Supplier> rows = site.Rows();
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0], (Supplier{"001", "111.111.111-11", "F", "a"})) << "committed before";
    EXPECT_EQ(rows[1], (Supplier{"002", "222.222.222-22", "F", "b"})) << "committed before";
    // The lock is still held while the rows are read. The name is expected to be c because a
    // reader sees the last committed version, not the other session's pending 'held'.
    EXPECT_EQ(rows[2], before[2]) << "the held row";
    EXPECT_EQ(rows[3], before[3]) << "not reached";
    other->Rollback();
  }
}

TEST(Firebird, ARowChangedAfterOpenIsNotOverwritten) {
  REQUIRE_SERVER();
  const std::vector<Supplier> before = {
      {"001", "11111111111", NUL, "a"},
      {"002", "22222222222", NUL, "b"},
      {"003", "33333333333", NUL, "c"},
  };
  const Supplier first = {"001", "111.111.111-11", "F", "a"};
  const Supplier third = {"003", "333.333.333-33", "F", "c"};
  const struct {
    const char* why;
    const char* sql;
    // The first list is the table after the run has stopped at row 002, the second after another
    // run over the same open table. The value 'other' has no digits, so the next run passes over
    // it and its type stays NULL.
    std::vector<Supplier> after, afterNextRun;
  } changes[] = {
      {"changed", "UPDATE \"Cad_Fornecedores\" SET \"CGC\" = 'other' WHERE \"Fornecedor\" = '002'",
       {first, {"002", "other", NUL, "b"}, before[2]},
       {first, {"002", "other", NUL, "b"}, third}},
      {"deleted", "DELETE FROM \"Cad_Fornecedores\" WHERE \"Fornecedor\" = '002'",
       {first, before[2]},
       {first, third}},
  };
  for (const auto& change : changes) {
    for (const char* key : {"FORNECEDOR", ""}) {
      SCOPED_TRACE(std::string(change.why) + (*key ? ", keyed" : ", no primary key"));
      TestSite site(*server);
      site.CreateTable({false, key}, before);
      SupplierComponents components;
      ApplyConnectionSettings(components.Database1, site.Settings());
      components.TFornecedores.Open();
      // Exec commits at once, so the change is in the database before the run begins but after the
      // table was opened. This is why the test calls RunAdjustment itself: RunThroughEngine leaves
      // no room between the two steps.
      site.Connect()->Exec(change.sql);

      try {
        RunAdjustment(components.TFornecedores, components.TFornecedoresFornecedor, components.TFornecedoresCGC,
                      components.TFornecedoresTipo);
        ADD_FAILURE() << "the run succeeded";
      } catch (const EDBEngineError& e) {
        EXPECT_EQ(e.Category(), ErrorCategory::RecordChanged);
        // A deleted row presents nothing any more, its code neither.
        EXPECT_EQ(e.Message(), std::string(platform::data::kRecordChanged) +
                                   (std::string(change.why) == "deleted" ? "\nA linha não está mais na tabela."
                                                                         : "\nFornecedor '002'"));
      }
      // Row 001 was written before the stop and stays written, while row 003 was never reached and
      // still has its bare digits.
      EXPECT_EQ(site.Rows(), change.after) << "the other user's change stays";
      // The table still open presents the row as stored: the next run carries on.
      RunAdjustment(components.TFornecedores, components.TFornecedoresFornecedor,
                    components.TFornecedoresCGC, components.TFornecedoresTipo);
      EXPECT_EQ(site.Rows(), change.afterNextRun) << "the next run, the table still open";
    }
  }
}

// The rows of a run go out together: a lock on the first, a middle or the last
// of them stops the run at exactly that row, the rows before it written.
TEST(Firebird, ALockOnAnyRowOfAChunkStopsTheRunAtThatRow) {
  REQUIRE_SERVER();
  const std::vector<Supplier> before = {
      {"001", "11111111111", NUL, "a"}, {"002", "22222222222", NUL, "b"},
      {"003", "33333333333", NUL, "c"}, {"004", "44444444444", NUL, "d"},
      {"005", "55555555555", NUL, "e"},
  };
  // Builds the row a run should leave at index i, which works because every CGC in the table
  // repeats one digit. For i = 2 the digit is 3, giving 333.333.333-33 with type F and the old
  // name.
  auto adjusted = [&](size_t i) {
    const std::string d(1, static_cast<char>('1' + i));
    return Supplier{before[i].fornecedor, d + d + d + "." + d + d + d + "." + d + d + d + "-" + d + d,
                    "F", before[i].nome};
  };
  struct Case {
    const char* why;
    // An index into the starting rows, counted from 0: a value of 2 locks supplier 003.
    size_t held;
    const char* key;
  } cases[] = {
      {"the first row", 0, "FORNECEDOR"},
      {"a middle row", 2, "FORNECEDOR"},
      {"the last row", 4, "FORNECEDOR"},
      {"a middle row, no primary key", 2, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    TestSite site(*server);
    site.CreateTable({false, c.key}, before);
    auto other = site.Connect();
    other->Begin();
    other->ExecHeld("UPDATE \"Cad_Fornecedores\" SET \"Nome\" = 'held' WHERE \"Fornecedor\" = ?",
                    {before[c.held].fornecedor});

    const EDBEngineError e = RunExpectingError(site.Settings());
    EXPECT_EQ(e.Category(), ErrorCategory::RecordLocked) << e.Message();
    EXPECT_EQ(e.Message().rfind(platform::data::kRecordLocked, 0), 0u) << e.Message();
    const std::vector<Supplier> rows = site.Rows();
    ASSERT_EQ(rows.size(), before.size());
    // Rows below the held index must be adjusted, the held row and all after it unchanged. With
    // index 0 nothing is written; with index 4 the first four rows are.
    for (size_t i = 0; i < before.size(); ++i)
      EXPECT_EQ(rows[i], i < c.held ? adjusted(i) : before[i]) << "row " << i;
    other->Rollback();
  }
}

// A row another user holds and then commits while the run waits for it: changed
// values stop the run there, a change the run does not see lets it go on.
TEST(Firebird, ARowCommittedByAnotherUserWhileTheRunWaitsIsNeverOverwritten) {
  REQUIRE_SERVER();
  const std::vector<Supplier> before = {
      {"001", "11111111111", NUL, "a"},
      {"002", "22222222222", NUL, "b"},
      {"003", "33333333333", NUL, "c"},
  };
  const Supplier first = {"001", "111.111.111-11", "F", "a"};
  const Supplier third = {"003", "333.333.333-33", "F", "c"};
  struct Case {
    const char* why;
    const char* set;
    std::vector<Supplier> after;
    bool fails;
  } cases[] = {
      {"its CGC changed", "\"CGC\" = 'other'", {first, {"002", "other", NUL, "b"}, before[2]}, true},
      {"only a column the run does not see", "\"Nome\" = 'x'",
       {first, {"002", "222.222.222-22", "F", "x"}, third}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    TestSite site(*server);
    site.CreateTable({false, "FORNECEDOR"}, before);
    site.WriteAlias(60);
    auto other = site.Connect();
    other->Begin();
    other->ExecHeld(std::string("UPDATE \"Cad_Fornecedores\" SET ") + c.set +
                    " WHERE \"Fornecedor\" = '002'");
    // Set by the run's thread and read only after join(), so it needs no lock of its own.
    std::optional<EDBEngineError> error;
    std::thread run([&] {
      // An exception that leaves a thread's function ends the whole process, so the engine's error
      // is caught here and handed over through the optional.
      try {
        RunThroughEngine(site.Settings());
      } catch (const EDBEngineError& e) {
        error = e;
      }
    });
    auto monitor = site.Connect();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The commit must wait until the run is blocked on row 002. Committed earlier, the change
    // could be read when the table is opened, and there would be no conflict to detect. The
    // deadline keeps a run that never gets that far from hanging the test before the commit and
    // the join.
    while (!AnotherAttachmentIsWriting(*monitor) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Committing frees the row and has to come before join(), because the run is waiting for this
    // very lock.
    other->Commit();
    run.join();
    EXPECT_EQ(error.has_value(), c.fails) << (error ? error->Message() : "");
    if (error) {
      EXPECT_EQ(error->Category(), ErrorCategory::RecordChanged);
      EXPECT_EQ(error->Message(), std::string(platform::data::kRecordChanged) + "\nFornecedor '002'");
    }
    // In the second case the name stays 'x' beside the new CGC and type, which shows that the
    // run's write leaves the other user's column as it was committed.
    EXPECT_EQ(site.Rows(), c.after);
  }
}

// A row that needs no change is still written back, so another user's lock
// on it stops the run there; the fast run leaves such a row alone.
TEST(Firebird, ARowThatNeedsNoChangeIsWrittenBackUnlessTheRunIsBatched) {
  REQUIRE_SERVER();
  const std::vector<Supplier> before = {
      {"001", "11111111111", NUL, "a"},
      {"002", "222.222.222-22", "F", "already as a run leaves it"},
      {"003", "33333333333", NUL, "c"},
  };
  const Supplier first = {"001", "111.111.111-11", "F", "a"};
  const Supplier third = {"003", "333.333.333-33", "F", "c"};
  for (const bool batch : {false, true}) {
    SCOPED_TRACE(batch ? "batched" : "row by row");
    TestSite site(*server);
    site.CreateTable({false, "FORNECEDOR"}, before);
    site.WriteAlias(1);
    auto other = site.Connect();
    other->Begin();
    other->ExecHeld("UPDATE \"Cad_Fornecedores\" SET \"Nome\" = 'held' WHERE \"Fornecedor\" = '002'");
    if (batch) {
      const RunSummary summary = RunThroughEngine(site.Settings(), true);
      // The held row is visited and counted but needs no change, so no write meets the lock: 3
      // visited, 2 changed.
      EXPECT_EQ(summary.visited, 3);
      EXPECT_EQ(summary.changed, 2);
    } else {
      try {
        RunThroughEngine(site.Settings());
        ADD_FAILURE() << "the run went past a row another user holds";
      } catch (const EDBEngineError& e) {
        EXPECT_EQ(e.Category(), ErrorCategory::RecordLocked) << e.Message();
        EXPECT_EQ(e.Message().rfind(platform::data::kRecordLocked, 0), 0u) << e.Message();
      }
    }
    other->Rollback();
    // Row 002 ends as it began in both modes, the lock having been rolled back. Row 003 tells them
    // apart: it is adjusted only in the batched run, since the other one stopped before it.
    EXPECT_EQ(site.Rows(), (std::vector<Supplier>{first, before[1], batch ? third : before[2]}));
  }
}

// What each presented field's column holds, and whether it can be written, is
// known before the first write.
TEST(Firebird, FieldsTellTheirWidthAndWhetherTheyCanBeWritten) {
  REQUIRE_SERVER();
  TestSite site(*server);
  site.CreateTable({false, "FORNECEDOR", "VARCHAR(14)"}, {{"001", "1", NUL, "a"}});
  // The column is replaced by a computed one of the same name and type. It can be read like the
  // original, but the server takes no writes to it.
  site.Connect()->Exec("ALTER TABLE \"Cad_Fornecedores\" DROP \"Tipo\"");
  site.Connect()->Exec(
      "ALTER TABLE \"Cad_Fornecedores\" ADD \"Tipo\" COMPUTED BY (CAST('F' AS CHAR(1)))");
  SupplierComponents components;
  ApplyConnectionSettings(components.Database1, site.Settings());
  components.TFornecedores.Open();
  EXPECT_EQ(components.TFornecedoresFornecedor.StoredWidth(), 3);
  EXPECT_EQ(components.TFornecedoresCGC.StoredWidth(), 14);
  // An empty text means the column can be written; for the computed column only the presence of a
  // reason is checked, not its wording.
  EXPECT_EQ(components.TFornecedoresCGC.WriteRefusal(), "");
  EXPECT_NE(components.TFornecedoresTipo.WriteRefusal(), "");
}

TEST(Firebird, AValueLongerThanItsColumnIsRefusedAndTheRowKept) {
  REQUIRE_SERVER();
  const std::vector<Supplier> before = {
      {"001", "12345678901", NUL, "fits: 14 characters"},
      {"002", "12345678000195", NUL, "18 characters do not"},
      {"003", "98765432100", NUL, "not reached"},
  };
  struct Case {
    const char* why;
    // A formatted CPF takes 14 characters and a formatted CNPJ 18, so with VARCHAR(14) row 001
    // would fit and row 002 would not. Row 001 must stay untouched all the same, since the check
    // covers the rows before the first write.
    const char* cgcType;
    // The trigger adds 5 characters the run cannot foresee. In VARCHAR(20) row 001 grows to 14 + 5
    // = 19 and is stored, while row 002 would need 18 + 5 = 23 and fails on the server, after row
    // 001 has been written.
    const char* trigger;  // "" for none
    std::vector<Supplier> after;
    std::string message;
  } cases[] = {
      // The run's check finds it before the first row is written.
      {"refused before writing",
       "VARCHAR(14)",
       "",
       before,
       "The run was refused before writing any row, at Fornecedor '002'\n" +
           platform::data::ValueTooLongText("CGC", 18, 14)},
      // The server's own truncation error, from a trigger that lengthens every value.
      {"refused by the server",
       "VARCHAR(20)",
       "CREATE TRIGGER LENGTHEN FOR \"Cad_Fornecedores\" BEFORE UPDATE AS "
       "BEGIN NEW.\"CGC\" = NEW.\"CGC\" || '/0001'; END",
       {{"001", "123.456.789-01/0001", "F", "fits: 14 characters"}, before[1], before[2]},
       "Cannot write the record\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    TestSite site(*server);
    site.CreateTable({false, "FORNECEDOR", c.cgcType}, before);
    if (*c.trigger) site.Connect()->Exec(c.trigger);
    const EDBEngineError e = RunExpectingError(site.Settings());
    EXPECT_EQ(e.Category(), ErrorCategory::ValueTooLong) << e.Message();
    // Only as many characters as the expected text has are compared, so the server's own wording
    // may follow it.
    EXPECT_EQ(e.Message().substr(0, c.message.size()), c.message);
    EXPECT_EQ(site.Rows(), c.after);
  }
}

TEST(Firebird, ATableTheProgramCannotUseFailsAtOpen) {
  REQUIRE_SERVER();
  struct Case {
    const char* why;
    const char* ddl;  // "" makes no table
    ErrorCategory category;
    std::string message;
  } cases[] = {
      {"no such table", "", ErrorCategory::NotFound, "Table does not exist: Cad_Fornecedores"},
      {"no Tipo column", "CREATE TABLE CAD_FORNECEDORES (FORNECEDOR CHAR(3), CGC VARCHAR(20))",
       ErrorCategory::NotFound, platform::data::FieldNotFoundText("Tipo")},
      {"a numeric CGC",
       "CREATE TABLE CAD_FORNECEDORES (FORNECEDOR CHAR(3), CGC INTEGER, TIPO CHAR(1))",
       ErrorCategory::TypeMismatch, platform::data::TypeMismatchText("CGC", "String", "Integer")},
      {"a date Tipo",
       "CREATE TABLE CAD_FORNECEDORES (FORNECEDOR CHAR(3), CGC VARCHAR(20), TIPO DATE)",
       ErrorCategory::TypeMismatch, platform::data::TypeMismatchText("Tipo", "String", "Date")},
      {"a NUMERIC supplier code",
       "CREATE TABLE CAD_FORNECEDORES (FORNECEDOR NUMERIC(3), CGC VARCHAR(20), TIPO CHAR(1))",
       ErrorCategory::TypeMismatch,
       platform::data::TypeMismatchText("Fornecedor", "String", "BCD")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    TestSite site(*server);
    // The names in this DDL are unquoted, so the server stores them in upper case. The column
    // errors expected for these tables show that the program finds Cad_Fornecedores in that form
    // too.
    if (*c.ddl) site.Connect()->Exec(c.ddl);
    // None of these tables has a row, so the error has to come from the table's definition and not
    // from a value read.
    const EDBEngineError e = RunExpectingError(site.Settings());
    EXPECT_EQ(e.Category(), c.category);
    EXPECT_EQ(e.Message(), c.message);
  }
}

TEST(Firebird, AConnectionThatCannotOpenSaysWhyAndNeverShowsThePassword) {
  REQUIRE_SERVER();
  const std::string wrongPassword = "Wr0ng-S3nha-7781";
  struct Case {
    const char* why;
    std::string caminho;  // "" : this site's database
    std::string password;
    ErrorCategory category;
    std::string start;  // the message's first words
  };
  const std::string missing = server->Database("no-such-file.fdb");
  // The top-level domain .invalid is reserved and never resolves, so the last case fails at name
  // lookup, whereas the port case fails at connecting.
  const Case cases[] = {
      {"a wrong password", "", wrongPassword, ErrorCategory::Login, "Login to database "},
      {"no such database file", missing, server->password, ErrorCategory::NotFound,
       "Cannot open database " + missing},
      {"a port nothing listens on", "127.0.0.1/1:/tmp/x.fdb", server->password,
       ErrorCategory::Connection, "Cannot reach the database server of 127.0.0.1/1:/tmp/x.fdb"},
      {"a host that does not exist", "ajc-no-such-host.invalid:/tmp/x.fdb", server->password,
       ErrorCategory::Connection, "Cannot reach the database server of ajc-no-such-host.invalid"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    TestSite site(*server);
    site.CreateTable({false, "FORNECEDOR"}, kBefore);
    site.WritePassword(c.password);
    ConnectionSettings settings = site.Settings();
    // An empty path keeps the one the site's settings already hold, so the wrong-password case
    // reaches a database that exists.
    if (!c.caminho.empty()) settings.Caminho = c.caminho;
    const EDBEngineError e = RunExpectingError(settings);
    EXPECT_EQ(e.Category(), c.category) << e.Message();
    EXPECT_EQ(e.Message().rfind(c.start, 0), 0u) << e.Message();
    EXPECT_NE(e.Message().find('\n'), std::string::npos) << "the server's own text follows";
    // Neither the password tried nor the server's real one may appear. They differ only in the
    // first case; in the others both checks look for the same text.
    EXPECT_EQ(e.Message().find(c.password), std::string::npos) << e.Message();
    EXPECT_EQ(e.Message().find(server->password), std::string::npos) << e.Message();
    EXPECT_EQ(site.Rows(), kBefore);
  }
}

TEST(Firebird, AnAliasTheEngineDoesNotKnowIsAnError) {
  REQUIRE_SERVER();
  TestSite site(*server);
  // The alias file exists but holds a different section, so the lookup fails on the name and not
  // on a file that cannot be found.
  site.work().WriteAliases("[Outro]\nDRIVER=INTERBASE\n");
  const EDBEngineError e = RunExpectingError(site.Settings());
  EXPECT_EQ(e.Category(), ErrorCategory::NotFound);
  // The expected text ends at "and ", which leaves the second place searched out of the
  // comparison.
  EXPECT_EQ(e.Message().rfind("Unknown database alias: Duromi. Alias files searched: " +
                                   site.dir() + "/config/ajustar-cgc/aliases.ini and ", 0),
            0u)
      << e.Message();
}

}  // namespace
}  // namespace fbtest
