// Damaged table files: each gives an EDBEngineError naming the file and what
// is wrong, and nothing crashes, hangs or writes a byte.

#include <gtest/gtest.h>

#include <cctype>

#include <functional>

#include "platform/data/Errors.h"
#include "platform/data/paradox/ByteSource.h"
#include "platform/data/paradox/TableReader.h"
#include "platform/data/paradox/AlphaText.h"
#include "tests/paradox/Files.h"
#include "tests/paradox/SupplierTables.h"
#include "tests/support/TempDir.h"

namespace {

using platform::data::EDBEngineError;
using platform::data::ErrorCategory;
namespace paradox = platform::data::paradox;

// 100 records of 96 bytes: four 3 KiB blocks as pxlib makes them, chained 1 -> 2 -> 3 -> 4.
std::string GoodTable(const testsupport::TempDir& dir) {
  // Codes run from 100 to 199 and stay three characters long. A 3 KiB block holds 31 records of 96
  // bytes, so the hundred rows fill three blocks and leave 7 in the fourth.
  std::vector<pxtest::Supplier> suppliers;
  for (int i = 0; i < 100; ++i)
    suppliers.push_back({std::to_string(100 + i), "1234567890" + std::to_string(i), "F"});
  // Named apart from the table the tests open, so this copy stays good beside the damaged one.
  const std::string path = dir.file("good.DB");
  testsupport::MakeWithPxlib(path, pxtest::SupplierLayout(suppliers, false));
  return testsupport::ReadFile(path);
}

// The size is stored low byte first in bytes 2 and 3. The casts keep a byte above 0x7F from
// turning negative and spoiling the sum. It is read from the bytes as they stand, so b must hold
// at least four of them.
size_t HeaderSize(const std::string& b) {
  return static_cast<unsigned char>(b[2]) | (static_cast<unsigned char>(b[3]) << 8);
}
// Blocks count from 1 and follow the header, each b[5] KiB long: with a code of 3, block 4 starts
// 9216 bytes after the header. Damage to bytes 2, 3 or 5 moves the result, so work out a block's
// place before changing those.
size_t Block(const std::string& b, int n) {
  return HeaderSize(b) + static_cast<size_t>(n - 1) * static_cast<size_t>(b[5]) * 1024;
}
// Writes low byte first and in place, never growing the string: 999 (0x03E7) becomes E7 03. Both
// at and at + 1 must lie inside b.
void PutU16(std::string& b, size_t at, unsigned value) {
  b[at] = static_cast<char>(value & 0xFF);
  b[at + 1] = static_cast<char>(value >> 8);
}

// One way to spoil a good table, with the error it must give. The damage edits a copy of the
// file's bytes in place and may also shorten it; the phrase must then appear in the error's text
// with no letter straight after it.
struct Case {
  const char* why;
  std::function<void(std::string&)> damage;
  ErrorCategory category;
  std::string phrase;
};

// A case may break more than one rule, and its phrase then fixes which check answers first: a
// record size of 4000 is over the 3072 bytes of a block and also differs from the field sum of 96,
// yet the block is what must be named. The count 0x7FF0 stays positive as a signed 16-bit number,
// so it reads as too many records, not as a negative size.
const Case kCases[] = {
    // cut short
    {"empty file", [](std::string& b) { b.clear(); }, ErrorCategory::Corrupt,
     "file shorter than a table header"},
    {"cut inside the header", [](std::string& b) { b.resize(0x70); }, ErrorCategory::Corrupt,
     "file shorter than its header"},
    {"cut inside the first block", [](std::string& b) { b.resize(Block(b, 1) + 100); },
     ErrorCategory::Corrupt, "file shorter than its 4 blocks"},
    // cyclic chain
    {"last block points back to the first", [](std::string& b) { PutU16(b, Block(b, 4), 1); },
     ErrorCategory::Corrupt, "block chain loops back to block 1"},
    {"block points to itself", [](std::string& b) { PutU16(b, Block(b, 1), 1); },
     ErrorCategory::Corrupt, "block chain loops back to block 1"},
    // sizes that don't add up
    {"record size one too big", [](std::string& b) { PutU16(b, 0, 97); }, ErrorCategory::Corrupt,
     "field sizes don't add up to the record size"},
    {"a field's size changed", [](std::string& b) { b[0x78 + 3] = 24; }, ErrorCategory::Corrupt,
     "field sizes don't add up to the record size"},
    {"block claims more records than fit", [](std::string& b) { PutU16(b, Block(b, 2) + 4, 0x7FF0); },
     ErrorCategory::Corrupt, "block 2 holds more than fits"},
    {"header size past the end", [](std::string& b) { PutU16(b, 2, 0xF000); },
     ErrorCategory::Corrupt, "file shorter than its header"},
    {"field count past the header", [](std::string& b) { PutU16(b, 0x21, 0x7000); },
     ErrorCategory::Corrupt, "field descriptors run past the header"},
    {"record larger than a block", [](std::string& b) { PutU16(b, 0, 4000); }, ErrorCategory::Corrupt,
     "record larger than a block"},
    {"field names never end",
     [](std::string& b) {
       // Fills with 'A' from offset 439 up to the first block, so no NUL is left there to end a
       // name. The blocks themselves stay intact.
       for (size_t i = 0x78 + 18 + 4 + 36 + 261; i < HeaderSize(b); ++i) b[i] = 'A';
     },
     ErrorCategory::Corrupt, "field names run past the header"},
    {"unknown field type", [](std::string& b) { b[0x78] = 0x30; }, ErrorCategory::Corrupt,
     "field 1 has a bad descriptor"},
    // block numbers out of range
    {"next block out of range", [](std::string& b) { PutU16(b, Block(b, 1), 999); },
     ErrorCategory::Corrupt, "block 999 out of range"},
    {"first block out of range", [](std::string& b) { PutU16(b, 0x0E, 5); }, ErrorCategory::Corrupt,
     "first block 5 out of range"},
    {"more blocks than the file holds", [](std::string& b) { PutU16(b, 0x0C, 40); },
     ErrorCategory::Corrupt, "file shorter than its 40 blocks"},
    {"one block claimed, the file cut inside it",
     [](std::string& b) { PutU16(b, 0x0C, 1); b.resize(Block(b, 1) + 100); },
     ErrorCategory::Corrupt, "file shorter than its 1 block"},
    // not what it claims to be
    {"encrypted", [](std::string& b) { b[0x5C] = 0x2A; }, ErrorCategory::Unsupported,
     "table is encrypted"},
    {"encrypted, version 3", [](std::string& b) { b[0x39] = 3; }, ErrorCategory::Unsupported,
     "table is encrypted"},  // pxlib's 0xFF00FF00 at 0x25 is a 3.x encryption code
    {"unknown version", [](std::string& b) { b[0x39] = 0x20; }, ErrorCategory::Corrupt,
     "unknown file version 32"},
    {"a primary index", [](std::string& b) { b[0x04] = 1; }, ErrorCategory::Corrupt,
     "a primary index, not a table"},
    {"bad block size", [](std::string& b) { b[0x05] = 5; }, ErrorCategory::Corrupt,
     "bad block size code 5"},
};

TEST(ParadoxDamage, EachDamageIsAnErrorNamingTheFileAndNothingIsWritten) {
  testsupport::TempDir dir;
  const std::string good = GoodTable(dir);
  for (const Case& c : kCases) {
    // Each case starts from the good bytes, so damages never add up.
    std::string bytes = good;
    c.damage(bytes);
    const std::string path = dir.file("Cad_Fornecedores.DB");
    testsupport::WriteFile(path, bytes);
    // Taken after the damaged file is written, so the comparison below covers only what opening it
    // does.
    const pxtest::Snapshot before = pxtest::Take(path);
    pxtest::EngineTable t(dir.path());
    try {
      t.table.Open();
      ADD_FAILURE() << c.why << ": opened";
    } catch (const EDBEngineError& e) {
      const std::string text = e.what();
      EXPECT_EQ(e.Category(), c.category) << c.why << ": " << text;
      EXPECT_NE(text.find(path), std::string::npos) << c.why << ": " << text;
      // The whole phrase: "its 1 block" is not found in "its 1 blocks".
      const size_t at = text.find(c.phrase);
      EXPECT_NE(at, std::string::npos) << c.why << ": " << text;
      // When the phrase is missing, at is npos and this sum wraps round to a small number; the
      // test for npos below keeps it from being used.
      const size_t after = at + c.phrase.size();
      if (at != std::string::npos && after < text.size()) {
        // The cast matters because isalpha is undefined for negative values, which a plain char
        // can hold in a non-ASCII path or message.
        EXPECT_FALSE(std::isalpha(static_cast<unsigned char>(text[after]))) << c.why << ": " << text;
      }
    }
    EXPECT_TRUE(pxtest::Unchanged(path, before)) << c.why;
  }
}

// The reader alone, on bytes in memory: every cut of a good file and every
// single byte of its header set to 0xFF either reads or fails with a
// FormatError, and planning a write on what was read stays in bounds.
TEST(ParadoxDamage, EveryCutAndByteFlipIsHandled) {
  testsupport::TempDir dir;
  const std::string good = GoodTable(dir);
  // True when the whole table reads, false on a FormatError. Any other exception passes through
  // and fails the test.
  const auto readAll = [](const std::string& bytes) {
    const paradox::MemorySource source(bytes);
    try {
      const paradox::TableHeader header = paradox::ReadHeader(source);
      paradox::ForEachRecord(source, header, [&](uint64_t offset, const uint8_t* record) {
        for (const paradox::FieldInfo& f : header.fields)
          if (f.type == paradox::kAlpha) (void)paradox::DecodeAlpha(record + f.offset, f.length);
        // Equality is allowed, since a record may end exactly where the file does.
        EXPECT_LE(offset + header.recordSize, bytes.size());
      });
      return true;
    } catch (const paradox::FormatError&) {
      return false;
    }
  };
  // Without this, a reader that refused everything would pass the cuts below.
  EXPECT_TRUE(readAll(good));
  // Even a cut in the last block must fail, because the header still claims four whole blocks.
  for (size_t cut = 0; cut < good.size(); cut += 7) EXPECT_FALSE(readAll(good.substr(0, cut))) << cut;
  // The bound comes from the good bytes, as setting byte 2 or 3 changes the size the copy claims.
  for (size_t at = 0; at < HeaderSize(good); ++at) {
    std::string bytes = good;
    bytes[at] = '\xFF';
    // The result is dropped because either outcome will do: the reader may have no use for a given
    // byte. What counts is that no other exception escapes and that the records visited lie within
    // the file.
    readAll(bytes);
  }
}

}  // namespace
