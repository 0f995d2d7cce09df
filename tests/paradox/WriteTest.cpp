// Writing through the engine: only the changed field bytes of the one record
// change, pxlib reads the result back, and every refusal leaves the file as
// it was.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>

#include "platform/data/Errors.h"
#include "tests/paradox/Files.h"
#include "tests/support/Pxlib.h"
#include "tests/paradox/SupplierTables.h"
#include "tests/support/OtherProcessLock.h"
#include "tests/support/TempDir.h"

namespace {

using platform::data::EDBEngineError;
using platform::data::ErrorCategory;
using pxtest::EngineTable;
using pxtest::Supplier;
using pxtest::Value;
using testsupport::TempDir;

const std::vector<Supplier> kSuppliers = {
    {"002", "12345678901", std::nullopt},
    {"001", "12345678000195", "F"},
    {"003", std::nullopt, std::nullopt},
    {"004", "99", "J"},
};
// What each visible row is given: CGC, Tipo.
const std::map<std::string, std::pair<Value, Value>> kWrites = {
    {"001", {"12.345.678/0001-95", "F"}},
    {"002", {"123.456.789-01", "F"}},
    {"004", {"99", "J"}},  // written back unchanged
};

std::vector<Supplier> InKeyOrder(std::vector<Supplier> rows) {
  std::stable_sort(rows.begin(), rows.end(),
                   [](const Supplier& a, const Supplier& b) { return a.fornecedor < b.fornecedor; });
  return rows;
}

void Assign(platform::data::TStringField& field, const Value& value) {
  if (value) field.SetAsString(*value);
}

// Edit, assign, Post every visible row, as the adjustment run does.
void WriteEveryRow(EngineTable& t) {
  t.table.Open();
  const int n = t.table.RecordCount();
  for (int i = 0; i < n; ++i) {
    const auto& [cgc, tipo] = kWrites.at(t.fornecedor.AsString());
    t.table.Edit();
    Assign(t.tipo, tipo);
    Assign(t.cgc, cgc);
    t.table.Post();
    t.table.Next();
  }
  t.table.Close();
}

struct Made {
  std::string path;
  testsupport::PxlibLayout layout;
};

Made MakeSuppliers(const TempDir& dir, bool keyed, int cgcLength = 25) {
  Made made{dir.file("Cad_Fornecedores.DB"),
            pxtest::SupplierLayout(keyed ? InKeyOrder(kSuppliers) : kSuppliers, keyed, cgcLength)};
  testsupport::MakeWithPxlib(made.path, made.layout);
  return made;
}

template <typename F>
EDBEngineError Failure(F&& f) {
  try {
    f();
  } catch (const EDBEngineError& e) {
    return e;
  }
  ADD_FAILURE() << "no EDBEngineError";
  return EDBEngineError(ErrorCategory::General, "none");
}

TEST(ParadoxWrite, ChangesOnlyTheWrittenFieldBytes) {
  for (const bool keyed : {false, true}) {
    TempDir dir;
    const Made made = MakeSuppliers(dir, keyed);
    const std::string before = testsupport::ReadFile(made.path);
    const std::string pxPath = dir.file("Cad_Fornecedores.PX");
    const std::string indexBefore = keyed ? testsupport::ReadFile(pxPath) : "";
    const std::vector<testsupport::PxlibRow> rowsBefore = testsupport::ReadWithPxlib(made.path).rows;

    EngineTable t(dir.path());
    WriteEveryRow(t);

    const std::string after = testsupport::ReadFile(made.path);
    const long cgcAt = static_cast<long>(pxtest::SupplierColumnOffset(made.layout, 1));
    const long tipoAt = static_cast<long>(pxtest::SupplierColumnOffset(made.layout, 2));
    const std::vector<size_t> changed = pxtest::Differences(before, after);
    EXPECT_FALSE(changed.empty());
    for (size_t at : changed) {
      const long inRecord = pxtest::OffsetInRecord(before, at);
      EXPECT_TRUE((inRecord >= cgcAt && inRecord < cgcAt + 25) || inRecord == tipoAt)
          << "byte " << at << " changed, " << inRecord << " into its record";
    }
    if (keyed) {
      EXPECT_EQ(testsupport::ReadFile(pxPath), indexBefore);
    }

    // pxlib sees the new values and every other column as it was.
    const std::vector<testsupport::PxlibRow> rowsAfter = testsupport::ReadWithPxlib(made.path).rows;
    ASSERT_EQ(rowsAfter.size(), rowsBefore.size());
    for (size_t r = 0; r < rowsAfter.size(); ++r) {
      testsupport::PxlibRow want = rowsBefore[r];
      const auto it = kWrites.find(*want[0]);
      if (it != kWrites.end()) {
        want[1] = it->second.first;
        want[2] = it->second.second;
      }
      EXPECT_EQ(rowsAfter[r], want) << "record " << r << (keyed ? " keyed" : " unkeyed");
    }

    // The same values again: the row-by-row run writes every row back, the
    // same bytes; the batched one writes not one byte.
    // A time stamp long past: the clock's granularity can't hide a write.
    const struct timespec longAgo[2] = {{1, 0}, {1, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, made.path.c_str(), longAgo, 0), 0);
    const pxtest::Snapshot written = pxtest::Take(made.path);
    EngineTable again(dir.path());
    WriteEveryRow(again);
    EXPECT_EQ(testsupport::ReadFile(made.path), written.bytes);
    EXPECT_FALSE(pxtest::Unchanged(made.path, written)) << "the rows were written back";
    ASSERT_EQ(utimensat(AT_FDCWD, made.path.c_str(), longAgo, 0), 0);
    const pxtest::Snapshot rewritten = pxtest::Take(made.path);
    EngineTable batched(dir.path());
    batched.table.SetBatchWrites(true);
    WriteEveryRow(batched);
    EXPECT_TRUE(pxtest::Unchanged(made.path, rewritten));
  }
}

// A text read without a copy before an edit still reads the row as presented
// once the edit assigns the field; the field itself reads the new value,
// and after a Cancel the presented one.
TEST(ParadoxWrite, ATextReadBeforeAnEditOutlivesItsAssignment) {
  TempDir dir;
  MakeSuppliers(dir, true);
  EngineTable t(dir.path(), "Cad_Fornecedores", "");  // every row, 003's null CGC too
  t.table.Open();
  ASSERT_EQ(t.fornecedor.AsString(), "001");
  const std::string_view presented = t.cgc.AsStringView();
  EXPECT_EQ(presented, "12345678000195");
  t.table.Edit();
  t.cgc.SetAsString("12.345.678/0001-95");
  EXPECT_EQ(presented, "12345678000195");
  EXPECT_EQ(t.cgc.AsStringView(), "12.345.678/0001-95");
  EXPECT_EQ(t.cgc.AsString(), "12.345.678/0001-95");
  t.table.Cancel();
  EXPECT_EQ(t.cgc.AsString(), "12345678000195");  // the presented value again
  t.table.Next();
  t.table.Next();
  EXPECT_EQ(t.fornecedor.AsString(), "003");
  EXPECT_EQ(t.cgc.AsStringView(), "");  // no value
  t.table.Close();
}

// A posted row reads its posted values, through another edit of it too: a
// text read before that edit outlives its assignment, and a Cancel gives the
// posted values back. They are what is stored once the table closes.
// Batched, the posted row is held, not yet written, and reads so all the same.
TEST(ParadoxWrite, APostedRowReadsItsPostedValuesThroughAnotherEdit) {
  for (const bool batched : {false, true}) {
    SCOPED_TRACE(batched ? "batched" : "row by row");
    TempDir dir;
    MakeSuppliers(dir, true);
    EngineTable t(dir.path(), "Cad_Fornecedores", "");
    t.table.SetBatchWrites(batched);
    t.table.Open();
    const std::string storedTipo = t.tipo.AsString();
    ASSERT_NE(storedTipo, "J");
    t.table.Edit();
    t.cgc.SetAsString("12.345.678/0001-95");
    t.table.Post();
    const std::string_view posted = t.cgc.AsStringView();
    EXPECT_EQ(posted, "12.345.678/0001-95");
    t.table.Edit();
    t.cgc.SetAsString("1");
    EXPECT_EQ(posted, "12.345.678/0001-95");
    EXPECT_EQ(t.cgc.AsString(), "1");
    t.table.Cancel();
    EXPECT_EQ(t.cgc.AsString(), "12.345.678/0001-95");
    EXPECT_EQ(t.fornecedor.AsString(), "001");
    // Posted again, over the first post: both posts are the row's. Batched,
    // the row handed over again has its first post written first, and its
    // second held, which once the table moves is presented as stored.
    t.table.Edit();
    t.tipo.SetAsString("J");
    t.table.Post();
    EXPECT_EQ(t.cgc.AsString(), "12.345.678/0001-95");
    EXPECT_EQ(t.tipo.AsString(), "J");
    t.table.Next();
    t.table.First();
    EXPECT_EQ(t.cgc.AsString(), "12.345.678/0001-95");
    EXPECT_EQ(t.tipo.AsString(), batched ? storedTipo : "J");
    t.table.Close();
    t.table.Open();
    EXPECT_EQ(t.fornecedor.AsString(), "001");
    EXPECT_EQ(t.cgc.AsString(), "12.345.678/0001-95");
    EXPECT_EQ(t.tipo.AsString(), "J");
    t.table.Close();
  }
}

// Runs `body` in a child process; returns its exit status.
int InChild(const std::function<int()>& body) {
  const pid_t pid = fork();
  if (pid == 0) {
    int code = 99;
    try {
      code = body();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "child: %s\n", e.what());
    }
    _exit(code);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ParadoxWrite, ARecordLockedByAnotherProcessIsRefused) {
  TempDir dir;
  const Made made = MakeSuppliers(dir, false);
  const std::string bytes = testsupport::ReadFile(made.path);
  const size_t cgcAt = bytes.find("12345678000195");  // 001, the first row in cursor order
  ASSERT_NE(cgcAt, std::string::npos);
  testsupport::OtherProcessLock lock(made.path, cgcAt - pxtest::SupplierColumnOffset(made.layout, 1));
  ASSERT_TRUE(lock.Locked());

  const pxtest::Snapshot before = pxtest::Take(made.path);
  EngineTable t(dir.path());
  const EDBEngineError e = Failure([&] { WriteEveryRow(t); });
  EXPECT_EQ(e.Category(), ErrorCategory::RecordLocked);
  EXPECT_STREQ(e.what(), "Record locked by another user.");
  EXPECT_EQ(t.table.RecNo(), 0) << "the table stands on the locked row";
  EXPECT_TRUE(pxtest::Unchanged(made.path, before)) << "the rows after it are not written either";

  lock.Release();
  t.table.Close();
  WriteEveryRow(t);
  EXPECT_FALSE(pxtest::Unchanged(made.path, before)) << "written once the lock is gone";
}

struct ChangedCase {
  const char* why;
  bool afterEdit;  // changed between Edit and Post, by a writer that ignores the lock
};

TEST(ParadoxWrite, ARecordChangedOnDiskIsNotOverwritten) {
  const ChangedCase cases[] = {{"changed before Edit", false}, {"changed before Post", true}};
  for (const ChangedCase& c : cases) {
    TempDir dir;
    const Made made = MakeSuppliers(dir, false);
    EngineTable t(dir.path());
    t.table.Open();  // on 001, 12345678000195
    const std::string bytes = testsupport::ReadFile(made.path);
    const size_t at = bytes.find("12345678000195");
    ASSERT_NE(at, std::string::npos);
    const auto changeIt = [&] { pxtest::Poke(made.path, at, "55555555555555"); };

    if (c.afterEdit) {
      t.table.Edit();
      changeIt();
    } else {
      changeIt();
    }
    const std::string changed = testsupport::ReadFile(made.path);
    const EDBEngineError e = Failure([&] {
      t.table.Edit();
      t.cgc.SetAsString("12.345.678/0001-95");
      t.table.Post();
      t.table.Close();  // the engine may hold the row until then
    });
    EXPECT_EQ(e.Category(), ErrorCategory::RecordChanged) << c.why;
    EXPECT_STREQ(e.what(), "Couldn't perform the edit because another user changed the record.")
        << c.why;
    EXPECT_EQ(testsupport::ReadFile(made.path), changed) << c.why << ": the other value is kept";
  }
}

TEST(ParadoxWrite, AValueLongerThanTheColumnIsRefused) {
  TempDir dir;
  const Made made = MakeSuppliers(dir, false, 14);  // CGC A14: the CNPJ mask needs 18
  const pxtest::Snapshot before = pxtest::Take(made.path);
  EngineTable t(dir.path());
  t.table.Open();
  t.table.Edit();
  t.cgc.SetAsString("12.345.678/0001-95");
  const EDBEngineError e = Failure([&] { t.table.Post(); });
  EXPECT_EQ(e.Category(), ErrorCategory::ValueTooLong);
  EXPECT_EQ(std::string(e.what()), platform::data::ValueTooLongText("CGC", 18, 14));
  EXPECT_EQ(t.cgc.AsString(), "12.345.678/0001-95") << "still in edit state";
  t.table.Cancel();
  EXPECT_EQ(t.cgc.AsString(), "12345678000195");
  t.table.Close();
  EXPECT_TRUE(pxtest::Unchanged(made.path, before));
}

// An index file's header naming its columns, as .Xnn/.XGn files have it.
std::string IndexHeader(const std::vector<std::string>& names) {
  std::string h(0x800, '\0');
  h[0x04] = 8;
  h[0x21] = static_cast<char>(names.size());
  h[0x39] = 0x0C;
  size_t at = 0x78 + 2 * names.size() + 4 + 4 * names.size() + 261;
  for (const std::string& name : names) {
    h.replace(at, name.size(), name);
    at += name.size() + 1;
  }
  return h;
}

struct IndexCase {
  const char* why;
  std::vector<std::pair<std::string, std::string>> files;  // name, bytes
  bool keyed;
  bool writeKey;
  bool refused;
};

TEST(ParadoxWrite, AnIndexOverAWrittenFieldIsRefusedBeforeAnyWrite) {
  const IndexCase cases[] = {
      {"single index on CGC, column 2", {{"Cad_Fornecedores.X02", "?"}, {"Cad_Fornecedores.Y02", ""}},
       true, false, true},
      {"single index on Tipo, lower case", {{"cad_fornecedores.x03", "?"}}, true, false, true},
      {"single index whose header names Tipo",
       {{"Cad_Fornecedores.X0F", IndexHeader({"Tipo", "Fornecedor", "Hint"})}}, true, false, true},
      {"composite index over Nome and CGC",
       {{"Cad_Fornecedores.XG0", IndexHeader({"Nome", "CGC", "Fornecedor", "Hint"})},
        {"Cad_Fornecedores.YG0", ""}}, true, false, true},
      {"composite index that can't be read", {{"Cad_Fornecedores.XG1", "short"}}, true, false, true},
      {"composite .YGn without its .XGn", {{"Cad_Fornecedores.YG2", ""}}, true, false, true},
      {"the primary key", {}, true, true, true},
      {"index on Nome only", {{"Cad_Fornecedores.X09", IndexHeader({"Nome", "Fornecedor", "Hint"})}},
       true, false, false},
      {"composite index on other columns",
       {{"Cad_Fornecedores.XG3", IndexHeader({"Nome", "Codigo", "Fornecedor", "Hint"})}}, true, false,
       false},
      {"another table's index", {{"Cad_Clientes.X02", "?"}}, true, false, false},
  };
  for (const IndexCase& c : cases) {
    TempDir dir;
    const Made made = MakeSuppliers(dir, c.keyed);
    for (const auto& [name, bytes] : c.files) testsupport::WriteFile(dir.file(name), bytes);
    const pxtest::Snapshot before = pxtest::Take(made.path);

    EngineTable t(dir.path());
    t.table.Open();  // on 001
    t.table.Edit();
    t.cgc.SetAsString("12.345.678/0001-95");
    t.tipo.SetAsString("J");
    if (c.writeKey) t.fornecedor.SetAsString("009");
    if (!c.refused) {
      EXPECT_NO_THROW(t.table.Post()) << c.why;
      continue;
    }
    const EDBEngineError e = Failure([&] { t.table.Post(); });
    EXPECT_EQ(e.Category(), ErrorCategory::Unsupported) << c.why;
    EXPECT_NE(std::string(e.what()).find(made.path), std::string::npos) << c.why << ": " << e.what();
    t.table.Close();
    EXPECT_TRUE(pxtest::Unchanged(made.path, before)) << c.why;
  }
}

uid_t Nobody() { return 65534; }

struct ReadOnlyCase {
  const char* why;
  mode_t fileMode;
  mode_t dirMode;
  bool fileOwnedByWriter;
};

// Open reads; the first write attempt is refused, naming the file.
TEST(ParadoxWrite, AReadOnlyTableIsReadButNotWritten) {
  const ReadOnlyCase cases[] = {
      {"read-only file", 0444, 0755, false},
      {"read-only directory", 0644, 0555, true},
  };
  for (const ReadOnlyCase& c : cases) {
    TempDir dir;
    const Made made = MakeSuppliers(dir, false);
    const bool root = geteuid() == 0;
    // Root may write anything: the check runs as nobody then.
    if (root && c.fileOwnedByWriter) {
      ASSERT_EQ(chown(made.path.c_str(), Nobody(), Nobody()), 0);
    }
    ASSERT_EQ(chmod(made.path.c_str(), c.fileMode), 0);
    ASSERT_EQ(chmod(dir.path().c_str(), c.dirMode), 0);
    const pxtest::Snapshot before = pxtest::Take(made.path);
    const int status = InChild([&] {
      setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);  // no alias file of root's
      if (root && (setgid(Nobody()) != 0 || setuid(Nobody()) != 0)) return 2;
      EngineTable t(dir.path());
      if (t.Rows().size() != 3) return 3;
      t.table.Close();
      t.table.Open();
      try {
        t.table.Edit();
      } catch (const EDBEngineError& e) {
        const bool named = std::string(e.what()).find(made.path) != std::string::npos;
        return e.Category() == ErrorCategory::ReadOnly && named ? 0 : 4;
      }
      return 5;
    });
    EXPECT_EQ(status, 0) << c.why;
    EXPECT_TRUE(pxtest::Unchanged(made.path, before)) << c.why;
    chmod(dir.path().c_str(), 0700);
  }
}

// A write cut short by the kernel (here the file-size limit stops it five
// bytes into the field) is undone: the record keeps its old bytes. Whether the
// table is closed, or the held row goes out as its fields are destroyed (no
// error can leave a destructor: the row is dropped).
TEST(ParadoxWrite, AWriteThatFailsHalfWayIsUndone) {
  for (const bool closed : {true, false}) {
    TempDir dir;
    const Made made = MakeSuppliers(dir, false);
    const std::string bytes = testsupport::ReadFile(made.path);
    const size_t cgcAt = bytes.find("12345678000195");
    ASSERT_NE(cgcAt, std::string::npos);
    const pxtest::Snapshot before = pxtest::Take(made.path);
    const int status = InChild([&] {
      signal(SIGXFSZ, SIG_IGN);
      EngineTable t(dir.path());
      t.table.Open();  // on 001
      const rlimit limit{cgcAt + 5, cgcAt + 5};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 2;
      t.table.Edit();
      t.cgc.SetAsString("12.345.678/0001-95");
      try {
        t.table.Post();
        if (!closed) return 0;
        t.table.Close();  // the engine may hold the row until then
      } catch (const EDBEngineError& e) {
        const std::string text = e.what();
        return e.Category() == ErrorCategory::General &&
                       text.find(made.path) != std::string::npos &&
                       text.find("keeps its stored values") != std::string::npos
                   ? 0
                   : 4;
      }
      return 5;
    });
    EXPECT_EQ(status, 0) << (closed ? "closed" : "fields destroyed");
    EXPECT_EQ(testsupport::ReadFile(made.path), before.bytes);
  }
}

}  // namespace
