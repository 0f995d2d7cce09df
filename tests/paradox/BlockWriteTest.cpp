// Held rows written out per data block: a row another program locks, or one
// found changed, stops the writing exactly there, in cursor order, wherever
// it lies in its block and whatever the file's order; the rows before it are
// written, it and the later ones are not, and the next pass carries on from it.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <thread>

#include "platform/data/Errors.h"
#include "platform/data/paradox/Connection.h"
#include "tests/paradox/Files.h"
#include "tests/paradox/SupplierTables.h"
#include "tests/support/OtherProcessLock.h"
#include "tests/support/TempDir.h"

namespace {

namespace paradox = platform::data::paradox;
using platform::data::EDBEngineError;
using platform::data::ErrorCategory;
using testsupport::OtherProcessLock;
using testsupport::TempDir;

// 96-byte records in pxlib's 3 KiB blocks: rows 0-30 in block 1, 31-49 in
// block 2, when stored in supplier order.
constexpr int kRows = 50;
constexpr size_t kRecordSize = 96;

// How the rows are stored: in supplier order, in its reverse (rows 49-19 in
// block 1, 18-0 in block 2), or shuffled (row i in slot i * 17 % 50).
enum class Stored { InOrder, Reversed, Shuffled };

int RowInSlot(Stored stored, int slot) {
  switch (stored) {
    case Stored::InOrder: return slot;
    case Stored::Reversed: return kRows - 1 - slot;
    case Stored::Shuffled: break;
  }
  for (int row = 0; row < kRows; ++row)
    if (row * 17 % kRows == slot) return row;
  return -1;
}

std::string Code(int row) {
  char code[4];
  std::snprintf(code, sizeof code, "%03d", row);
  return code;
}
std::string Cgc(int row) { return std::to_string(10000000000LL + row); }
std::string NewCgc(const std::string& cgc) { return "X" + cgc; }

struct Table {
  std::string path;
  std::vector<size_t> offsets;  // record offset of each cursor row
  size_t cgcAt;                 // within a record

  std::string StoredCgc(int row) const {
    const std::string bytes = testsupport::ReadFile(path);
    const std::string field = bytes.substr(offsets[static_cast<size_t>(row)] + cgcAt, 25);
    return field.substr(0, field.find('\0'));
  }
};

Table MakeTable(const TempDir& dir, Stored stored) {
  std::vector<pxtest::Supplier> suppliers;
  for (int slot = 0; slot < kRows; ++slot) {
    const int row = RowInSlot(stored, slot);
    suppliers.push_back({Code(row), Cgc(row), "F"});
  }
  const testsupport::PxlibLayout layout = pxtest::SupplierLayout(suppliers, false);
  Table t{dir.file("Cad_Fornecedores.DB"), {}, pxtest::SupplierColumnOffset(layout, 1)};
  testsupport::MakeWithPxlib(t.path, layout);
  const std::string bytes = testsupport::ReadFile(t.path);
  for (int row = 0; row < kRows; ++row) t.offsets.push_back(bytes.find(Cgc(row)) - t.cgcAt);
  return t;
}

// Edit, assign, Post from the table's current row to the end, then Close.
void WriteOn(pxtest::EngineTable& e) {
  for (int i = e.table.RecNo(); i < e.table.RecordCount(); ++i) {
    e.table.Edit();
    e.cgc.SetAsString(NewCgc(e.cgc.AsString()));
    e.table.Post();
    e.table.Next();
  }
  e.table.Close();
}

struct Case {
  const char* why;
  Stored stored;
  // Done once the table is open; may return a lock to hold during the pass.
  std::function<std::unique_ptr<OtherProcessLock>(const Table&)> disturb;
  ErrorCategory category;
  int stopRow;             // in cursor order
  std::string storedThen;  // the stop row's CGC as the other program left it; "" unchanged
};

std::unique_ptr<OtherProcessLock> LockRow(const Table& t, int row) {
  return std::make_unique<OtherProcessLock>(t.path, t.offsets[static_cast<size_t>(row)]);
}

std::unique_ptr<OtherProcessLock> Poke(const Table& t, int row, const std::string& cgc) {
  pxtest::Poke(t.path, t.offsets[static_cast<size_t>(row)] + t.cgcAt, cgc);
  return nullptr;
}

// Block n's addDataSize told it holds one record fewer: as a delete of its last one leaves it.
std::unique_ptr<OtherProcessLock> DropLastOfBlock(const Table& t, int lastRow) {
  const std::string bytes = testsupport::ReadFile(t.path);
  const size_t header = static_cast<unsigned char>(bytes[2]) | static_cast<unsigned char>(bytes[3]) << 8;
  const size_t blockSize = static_cast<size_t>(bytes[5]) * 1024;
  const size_t block = header + (t.offsets[static_cast<size_t>(lastRow)] - header) / blockSize * blockSize;
  const int addDataSize = static_cast<int16_t>(static_cast<unsigned char>(bytes[block + 4]) |
                                               static_cast<unsigned char>(bytes[block + 5]) << 8);
  const int smaller = addDataSize - static_cast<int>(kRecordSize);
  pxtest::Poke(t.path, block + 4, std::string{static_cast<char>(smaller & 0xFF), static_cast<char>(smaller >> 8 & 0xFF)});
  return nullptr;
}

std::vector<Case> Cases() {
  return {
      {"lock on the first row of the first block", Stored::InOrder, [](const Table& t) { return LockRow(t, 0); },
       ErrorCategory::RecordLocked, 0, ""},
      {"lock on the last row of a block", Stored::InOrder, [](const Table& t) { return LockRow(t, 30); },
       ErrorCategory::RecordLocked, 30, ""},
      {"lock on the first row of a later block", Stored::InOrder, [](const Table& t) { return LockRow(t, 31); },
       ErrorCategory::RecordLocked, 31, ""},
      {"lock on a middle row of a block", Stored::InOrder, [](const Table& t) { return LockRow(t, 40); },
       ErrorCategory::RecordLocked, 40, ""},
      {"lock on the table's last row", Stored::InOrder, [](const Table& t) { return LockRow(t, 49); },
       ErrorCategory::RecordLocked, 49, ""},
      {"a POSIX lock over the whole file", Stored::InOrder,
       [](const Table& t) { return std::make_unique<OtherProcessLock>(t.path, OtherProcessLock::WholeFile()); },
       ErrorCategory::RecordLocked, 0, ""},
      {"stored in reverse, lock on row 10", Stored::Reversed, [](const Table& t) { return LockRow(t, 10); },
       ErrorCategory::RecordLocked, 10, ""},
      {"changed in the middle of a block by a program that ignores locks", Stored::InOrder,
       [](const Table& t) { return Poke(t, 40, "55555555555"); }, ErrorCategory::RecordChanged, 40,
       "55555555555"},
      {"stored in reverse, changed on row 30", Stored::Reversed,
       [](const Table& t) { return Poke(t, 30, "66666666666"); },
       ErrorCategory::RecordChanged, 30, "66666666666"},
      {"slot emptied by a delete", Stored::InOrder, [](const Table& t) { return DropLastOfBlock(t, 30); },
       ErrorCategory::RecordChanged, 30, ""},
      // Row 5 lies in block 2, after rows 19-49 in file order.
      {"stored in reverse, lock on row 5", Stored::Reversed, [](const Table& t) { return LockRow(t, 5); },
       ErrorCategory::RecordLocked, 5, ""},
      {"stored in reverse, changed on row 5", Stored::Reversed,
       [](const Table& t) { return Poke(t, 5, "77777777777"); }, ErrorCategory::RecordChanged, 5, "77777777777"},
      // Rows 20 and 2 in slots 40 and 34, block 2; row 3 in slot 1.
      {"shuffled, lock on row 20", Stored::Shuffled, [](const Table& t) { return LockRow(t, 20); },
       ErrorCategory::RecordLocked, 20, ""},
      {"shuffled, changed on row 2", Stored::Shuffled, [](const Table& t) { return Poke(t, 2, "88888888888"); },
       ErrorCategory::RecordChanged, 2, "88888888888"},
      {"shuffled, lock on row 3", Stored::Shuffled, [](const Table& t) { return LockRow(t, 3); },
       ErrorCategory::RecordLocked, 3, ""},
  };
}

TEST(ParadoxBlockWrite, AFailingRowStopsTheWritingExactlyThere) {
  for (const Case& c : Cases()) {
    TempDir dir;
    const Table t = MakeTable(dir, c.stored);
    pxtest::EngineTable e(dir.path());
    e.table.Open();
    std::unique_ptr<OtherProcessLock> lock = c.disturb(t);
    if (lock) {
      ASSERT_TRUE(lock->Locked()) << c.why;
    }

    try {
      WriteOn(e);
      ADD_FAILURE() << c.why << ": no error";
    } catch (const EDBEngineError& error) {
      EXPECT_EQ(error.Category(), c.category) << c.why << ": " << error.what();
    }
    ASSERT_TRUE(e.table.Active()) << c.why;
    EXPECT_EQ(e.table.RecNo(), c.stopRow) << c.why;
    for (int row = 0; row < kRows; ++row) {
      const std::string untouched = row == c.stopRow && !c.storedThen.empty() ? c.storedThen : Cgc(row);
      EXPECT_EQ(t.StoredCgc(row), row < c.stopRow ? NewCgc(Cgc(row)) : untouched)
          << c.why << ", row " << row;
    }
    if (c.category != ErrorCategory::RecordChanged || c.storedThen.empty()) continue;

    // The row now shows what is stored, and the next pass carries on from it,
    // building on the other program's value.
    EXPECT_EQ(e.cgc.AsString(), c.storedThen) << c.why;
    WriteOn(e);
    for (int row = 0; row < kRows; ++row)
      EXPECT_EQ(t.StoredCgc(row), NewCgc(row == c.stopRow ? c.storedThen : Cgc(row))) << c.why << ", row " << row;
  }
}

// A cursor over the table that holds its rows (Lotes=Sim).
std::unique_ptr<platform::data::DriverCursor> OpenBatched(paradox::Connection& connection) {
  platform::data::CursorRequest request;
  request.tableName = "Cad_Fornecedores";
  request.indexFieldName = "Fornecedor";
  request.filter = {platform::data::FilterKind::IsNotNull, "CGC"};
  request.fieldNames = {"Fornecedor", "CGC", "Tipo"};
  request.batchWrites = true;
  return connection.OpenCursor(request);
}

// Hands every row over with its new CGC, then flushes. On an error, returns
// the row it names, else the row of the call that threw; -1 when none.
int WriteAllBatched(platform::data::DriverCursor& cursor, std::optional<EDBEngineError>& error) {
  int current = -1;
  try {
    for (int row = 0; row < kRows; ++row) {
      current = row;
      platform::data::ChangedFields changes(3);
      changes.Assign(1, NewCgc(Cgc(row)));
      cursor.LockRow(row);
      cursor.WriteRow(row, changes);
    }
    current = -1;
    cursor.Flush();
    return -1;
  } catch (const EDBEngineError& e) {
    error = e;
    return e.Row() >= 0 ? e.Row() : current;
  }
}

// Batched, through the cursor, with hold limits that put the flushes inside
// the run and across the blocks: one row a flush, seven, a block's worth, all;
// a table stored out of order holding one row, seven, or all, and sweeping
// its blocks one window of one block at a time or all in one.
TEST(ParadoxBlockWrite, HeldRowsStopAtTheFailingRowWhateverTheHoldLimits) {
  const paradox::HoldLimits kLimits[] = {
      {1, 64, 1, 64}, {7, 64, 7, 1}, {4096, 1, 4096, 1}, {4096, 64, 4096, 64}, {4096, 64, 20, 1}};
  for (const paradox::HoldLimits& limits : kLimits)
    for (const Case& c : Cases()) {
      const std::string why = std::string(c.why) + ", holding " + std::to_string(limits.rows) + " rows in " +
                              std::to_string(limits.blocks) + " blocks, " + std::to_string(limits.scatteredRows) +
                              " out of order, windows of " + std::to_string(limits.windowBlocks);
      TempDir dir;
      const Table t = MakeTable(dir, c.stored);
      paradox::Connection connection(dir.path(), limits);
      std::unique_ptr<platform::data::DriverCursor> cursor = OpenBatched(connection);
      const std::unique_ptr<OtherProcessLock> lock = c.disturb(t);
      std::optional<EDBEngineError> error;
      const int stopRow = WriteAllBatched(*cursor, error);
      if (!error) {
        ADD_FAILURE() << why << ": no error";
      } else {
        EXPECT_EQ(error->Category(), c.category) << why << ": " << error->what();
      }
      EXPECT_EQ(stopRow, c.stopRow) << why;
      if (!c.storedThen.empty()) {
        EXPECT_EQ(cursor->Value(c.stopRow, 1), platform::data::ValueView(c.storedThen))
            << why << ": the row presents what is stored";
      }
      cursor.reset();
      for (int row = 0; row < kRows; ++row) {
        const std::string untouched = row == c.stopRow && !c.storedThen.empty() ? c.storedThen : Cgc(row);
        EXPECT_EQ(t.StoredCgc(row), row < c.stopRow ? NewCgc(Cgc(row)) : untouched) << why << ", row " << row;
      }
    }
}

// Stored in reverse or shuffled, the table ends as the one stored in order:
// each row's fields hold the same bytes, whether the rows go out a few at a
// time or all in one sweep, its windows one block or all of them.
TEST(ParadoxBlockWrite, ATableStoredOutOfOrderEndsAsTheOneInOrder) {
  const paradox::HoldLimits kLimits[] = {{4096, 64, 7, 1}, {4096, 64, 4096, 1}, {4096, 64, 4096, 64}};
  const auto records = [](const Table& t) {
    const std::string bytes = testsupport::ReadFile(t.path);
    std::vector<std::string> byRow;
    // Fornecedor, CGC (25 bytes) and Tipo; the other columns differ by slot.
    for (int row = 0; row < kRows; ++row)
      byRow.push_back(bytes.substr(t.offsets[static_cast<size_t>(row)], t.cgcAt + 26));
    return byRow;
  };
  TempDir inOrderDir;
  const Table inOrder = MakeTable(inOrderDir, Stored::InOrder);
  {
    paradox::Connection connection(inOrderDir.path());
    std::optional<EDBEngineError> error;
    ASSERT_EQ(WriteAllBatched(*OpenBatched(connection), error), -1) << error->what();
  }
  const std::vector<std::string> expected = records(inOrder);
  for (const Stored stored : {Stored::Reversed, Stored::Shuffled})
    for (const paradox::HoldLimits& limits : kLimits) {
      SCOPED_TRACE((stored == Stored::Reversed ? "reversed, " : "shuffled, ") + std::to_string(limits.scatteredRows) +
                   " rows held, windows of " + std::to_string(limits.windowBlocks));
      TempDir dir;
      const Table t = MakeTable(dir, stored);
      paradox::Connection connection(dir.path(), limits);
      std::unique_ptr<platform::data::DriverCursor> cursor = OpenBatched(connection);
      std::optional<EDBEngineError> error;
      ASSERT_EQ(WriteAllBatched(*cursor, error), -1) << error->what();
      cursor->Close();
      EXPECT_EQ(records(t), expected);
    }
}

// A write that the kernel stops part way through the flush (the file-size
// limit, inside the second block in file order) is undone, in whatever order
// the table is stored and however many windows the flush sweeps: every row of
// the flush keeps its stored bytes, the error names the flush's first row,
// and a run after it writes them all.
TEST(ParadoxBlockWrite, AWriteFailingMidSweepLeavesEveryRowOfTheFlushAsStored) {
  struct SweepCase {
    const char* why;
    Stored stored;
    paradox::HoldLimits limits;
  };
  const SweepCase cases[] = {
      {"in order, both blocks in one write", Stored::InOrder, {}},
      {"in order, a window a block", Stored::InOrder, {4096, 64, 4096, 1}},
      {"reversed, a window a block", Stored::Reversed, {4096, 64, 4096, 1}},
      {"shuffled, a window a block", Stored::Shuffled, {4096, 64, 4096, 1}},
      {"shuffled, one window", Stored::Shuffled, {}},
  };
  for (const SweepCase& c : cases) {
    SCOPED_TRACE(c.why);
    TempDir dir;
    const Table t = MakeTable(dir, c.stored);
    const int inBlock2 = RowInSlot(c.stored, 40);
    const std::string before = testsupport::ReadFile(t.path);
    const pid_t pid = fork();
    if (pid == 0) {
      int code = 99;
      try {
        signal(SIGXFSZ, SIG_IGN);
        paradox::Connection connection(dir.path(), c.limits);
        std::unique_ptr<platform::data::DriverCursor> cursor = OpenBatched(connection);
        const rlim_t limit = t.offsets[static_cast<size_t>(inBlock2)] + t.cgcAt + 5;
        const rlimit fileSize{limit, RLIM_INFINITY};
        if (setrlimit(RLIMIT_FSIZE, &fileSize) != 0) _exit(2);
        std::optional<EDBEngineError> error;
        const int stopRow = WriteAllBatched(*cursor, error);
        const std::string text = error ? error->what() : "";
        code = !error                                                     ? 3
               : error->Category() != ErrorCategory::General              ? 4
               : text.find("keeps its stored values") == std::string::npos ? 5
               : text.find(t.path) == std::string::npos                    ? 6
               : stopRow != 0                                              ? 7
                                                                           : 0;
        if (code != 0) std::fprintf(stderr, "child: row %d: %s\n", stopRow, text.c_str());
      } catch (const std::exception& e) {
        std::fprintf(stderr, "child: %s\n", e.what());
      }
      _exit(code);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0);
    EXPECT_TRUE(pxtest::Differences(testsupport::ReadFile(t.path), before).empty())
        << "a row of the failed flush was written";

    paradox::Connection connection(dir.path(), c.limits);
    std::optional<EDBEngineError> error;
    ASSERT_EQ(WriteAllBatched(*OpenBatched(connection), error), -1) << error->what();
    for (int row = 0; row < kRows; ++row) EXPECT_EQ(t.StoredCgc(row), NewCgc(Cgc(row))) << "row " << row;
  }
}

// Another program writes a new copy and renames it over the table, before
// the run's first row or after it has written one: no row is written from
// there on into the file that is gone.
TEST(ParadoxBlockWrite, AReplacedTableFileIsNotWritten) {
  for (const int writtenBefore : {0, 1}) {
    SCOPED_TRACE(std::to_string(writtenBefore) + " rows written before");
    TempDir dir;
    const Table t = MakeTable(dir, Stored::InOrder);
    pxtest::EngineTable e(dir.path());
    e.table.Open();
    for (int i = 0; i < writtenBefore; ++i) {
      e.table.Edit();
      e.cgc.SetAsString(NewCgc(e.cgc.AsString()));
      e.table.Post();
      e.table.Next();
    }
    const std::string copy = dir.file("copy.DB");
    std::filesystem::copy_file(t.path, copy);
    std::filesystem::rename(copy, t.path);
    // A look at the path is at most a millisecond old when a row is written.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const pxtest::Snapshot before = pxtest::Take(t.path);
    try {
      WriteOn(e);
      ADD_FAILURE() << "no error";
    } catch (const EDBEngineError& error) {
      EXPECT_EQ(error.Category(), ErrorCategory::RecordChanged) << error.what();
    }
    EXPECT_EQ(e.table.RecNo(), writtenBefore);
    EXPECT_TRUE(pxtest::Unchanged(t.path, before));
  }
}

// The format ends a value at its first NUL: bytes 00 31 32 ... hold no value,
// for the filter and for the presented value alike.
TEST(ParadoxBlockWrite, AnAlphaValueStartingWithNulHoldsNone) {
  TempDir dir;
  const Table t = MakeTable(dir, Stored::InOrder);
  pxtest::Poke(t.path, t.offsets[0] + t.cgcAt, std::string(1, '\0'));
  pxtest::EngineTable filtered(dir.path());
  filtered.table.Open();
  EXPECT_EQ(filtered.table.RecordCount(), kRows - 1);
  pxtest::EngineTable all(dir.path(), "Cad_Fornecedores", "");
  all.table.Open();
  EXPECT_TRUE(all.cgc.IsNull());
}

}  // namespace

namespace {

// Another program that holds some records' locks and keeps rewriting a field
// of each in turn, checking each time that the field still holds what it
// wrote there last: a write over one of them by anyone else, even of the
// bytes it held a moment before, shows as a mismatch.
class RecordRewriter {
 public:
  RecordRewriter(const std::string& path, const std::vector<uint64_t>& records, size_t fieldAt, size_t fieldLength) {
    int ready[2], stop[2];
    if (pipe(ready) != 0 || pipe(stop) != 0) throw std::runtime_error("pipe failed");
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
      close(ready[0]);
      close(stop[1]);
      _exit(Rewrite(path, records, fieldAt, fieldLength, ready[1], stop[0]));
    }
    close(ready[1]);
    close(stop[0]);
    stop_ = stop[1];
    char taken = 0;
    if (read(ready[0], &taken, 1) != 1) taken = 0;
    close(ready[0]);
    locked_ = taken == 'L';
  }
  ~RecordRewriter() { Stop(); }
  RecordRewriter(const RecordRewriter&) = delete;
  RecordRewriter& operator=(const RecordRewriter&) = delete;

  bool Locked() const { return locked_; }
  // Ends the rewriting; true when every check held.
  bool Stop() {
    if (pid_ > 0) {
      close(stop_);
      int status = 0;
      waitpid(pid_, &status, 0);
      pid_ = -1;
      intact_ = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    return intact_;
  }

 private:
  static int Rewrite(const std::string& path, const std::vector<uint64_t>& records, size_t fieldAt, size_t length,
                     int ready, int stop) {
    const int fd = open(path.c_str(), O_RDWR);
    bool all = fd >= 0;
    std::vector<std::string> last;
    for (const uint64_t record : records) {
      struct flock lock {};
      lock.l_type = F_WRLCK;
      lock.l_whence = SEEK_SET;
      lock.l_start = platform::data::paradox::kLockBase + static_cast<off_t>(record);
      lock.l_len = 1;
      all = all && fcntl(fd, F_OFD_SETLK, &lock) == 0;
      std::string field(length, '\0');
      all = all && pread(fd, field.data(), length, static_cast<off_t>(record + fieldAt)) == static_cast<ssize_t>(length);
      last.push_back(field);
    }
    const char taken = all ? 'L' : 'x';
    if (write(ready, &taken, 1) != 1 || !all) return 2;
    std::string now(length, '\0');
    for (unsigned long n = 0;; ++n) {
      const size_t k = n % records.size();
      const auto at = static_cast<off_t>(records[k] + fieldAt);
      if (pread(fd, now.data(), length, at) != static_cast<ssize_t>(length) || now != last[k]) return 1;
      if (n % 64 == 0) {
        struct pollfd p {stop, POLLIN, 0};
        if (poll(&p, 1, 0) != 0) return 0;
      }
      std::snprintf(last[k].data(), length, "%0*lu", static_cast<int>(length - 1), n);
      if (pwrite(fd, last[k].data(), length, at) != static_cast<ssize_t>(length)) return 2;
    }
  }

  pid_t pid_ = -1;
  int stop_ = -1;
  bool locked_ = false;
  bool intact_ = false;
};

}  // namespace

// In every block a record the run does not present (its CGC holds no value),
// held by another program that keeps writing them: each block's lock meets
// that program's, the rows around them are written under their own locks, and
// the records it holds are never written over, not even with the bytes read
// a moment before.
TEST(ParadoxBlockWrite, RecordsAnotherProgramHoldsAreNeverWrittenOver) {
  constexpr int kPerBlock = 31, kBlocks = 20, kAll = kPerBlock * kBlocks;
  constexpr size_t kNome = 8, kNomeLength = 30;
  const auto heldByOther = [](int row) { return row % kPerBlock == kPerBlock / 2; };
  const auto code = [](int row) {
    char text[4];
    std::snprintf(text, sizeof text, "%03X", row);  // three characters for every row
    return std::string(text);
  };
  TempDir dir;
  std::vector<pxtest::Supplier> suppliers;
  for (int row = 0; row < kAll; ++row)
    suppliers.push_back({code(row), heldByOther(row) ? testsupport::Value() : testsupport::Value(Cgc(row)), "F"});
  const testsupport::PxlibLayout layout = pxtest::SupplierLayout(suppliers, false);
  const std::string path = dir.file("Cad_Fornecedores.DB");
  testsupport::MakeWithPxlib(path, layout);
  const size_t cgcAt = pxtest::SupplierColumnOffset(layout, 1);
  const std::string bytes = testsupport::ReadFile(path);
  std::vector<uint64_t> held;
  for (int row = 0; row < kAll; ++row) {
    if (!heldByOther(row)) continue;
    held.push_back(bytes.find(Cgc(row - 1)) - cgcAt + kRecordSize);
    ASSERT_EQ(bytes.substr(held.back(), 3), code(row));
  }

  RecordRewriter other(path, held, pxtest::SupplierColumnOffset(layout, kNome), kNomeLength);
  ASSERT_TRUE(other.Locked());
  pxtest::EngineTable e(dir.path());
  e.table.Open();
  ASSERT_EQ(e.table.RecordCount(), kAll - kBlocks);
  WriteOn(e);
  EXPECT_TRUE(other.Stop()) << "a record the other program holds was written over";
  const std::string after = testsupport::ReadFile(path);
  for (int row = 0; row < kAll; ++row) {
    if (!heldByOther(row)) {
      EXPECT_NE(after.find(NewCgc(Cgc(row))), std::string::npos) << "row " << row;
    }
  }
}
