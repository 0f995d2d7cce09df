/*
 * Writes Paradox tables with TableWriter into a temporary directory, then checks the result
 * through pxlib, an independent reader, so that a mistake in the writer cannot be hidden by the
 * same mistake in its own reader. Where pxlib's view is not enough, a test walks the header and
 * block bytes itself. Expected rows are computed from the row number alone, and the writing and
 * checking sides share that computation. Tests that read a table back do so after Finish has run
 * or the writer's scope has closed. The last groups cover refused input, and keyed tables with
 * their index file.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <stdexcept>
#include <string>

#include "tests/support/Pxlib.h"
#include "tests/support/TempDir.h"
#include "tools/paradox/TableWriter.h"

namespace {

using testsupport::PxlibRow;
using testsupport::ReadWithPxlib;
using testsupport::TempDir;
using tools::paradox::Column;
using tools::paradox::FieldType;
using tools::paradox::TableOptions;
using tools::paradox::TableWriter;

// Column positions matter: ExpectedRow and WriteRow address these columns by index, and the tests
// repeat their sizes in the expected record size of 312 bytes. A change here has to be carried to
// all of them.
const std::vector<Column> kEveryType = {
    {"Letra", FieldType::Alpha, 1},   {"Codigo", FieldType::Alpha, 20},
    {"Longo", FieldType::Alpha, 255}, {"Curto", FieldType::Short},
    {"Inteiro", FieldType::Long},     {"Valor", FieldType::Number},
    {"Data", FieldType::Date},        {"Ativo", FieldType::Logical},
    {"Preco", FieldType::BCD, 2},
};

std::string Text(long v) { return std::to_string(v); }

// Row i of the every-type table, as pxlib should read it back; blanks mixed in.
PxlibRow ExpectedRow(int i) {
  // Every column starts as no value and is filled only when its condition holds. The divisors
  // differ so blanks fall in changing places: row 0 has no Letra, row 1 no Longo and no Curto, row
  // 2 no Longo and no Inteiro.
  PxlibRow r(kEveryType.size());
  if (i % 5 != 0) r[0] = std::string(1, static_cast<char>('A' + i % 26));
  r[1] = "C\xE7-" + std::to_string(i);  // a Windows-1252 byte kept as stored
  if (i % 3 == 0) r[2] = std::string(255, static_cast<char>('a' + i % 26));
  // The offset makes the range cross zero without overflowing 16 bits: row 0 gives -16000 and row
  // 999 gives 20963.
  if (i % 7 != 1) r[3] = Text(static_cast<std::int16_t>(i * 37 - 16000));
  if (i % 7 != 2) r[4] = Text(static_cast<std::int32_t>(i) * 100003 - 50000000);
  if (i % 7 != 3) {
    char text[64];
    // Multiples of 1.25 are exact in binary, so the text comparison cannot fail on rounding. Row
    // 250 stores a real 0, which has to stay distinct from no value.
    std::snprintf(text, sizeof text, "%.17g", (i - 250) * 1.25);
    r[5] = text;
  }
  if (i % 7 != 4) {
    char text[32];
    // The day stops at 28, so each combination is a valid date in any month.
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", 1990 + i % 40, 1 + i % 12, 1 + i % 28);
    r[6] = text;
  }
  if (i % 7 != 5) r[7] = i % 2 ? "true" : "false";
  if (i % 7 != 6)
    r[8] = (i % 4 == 0 ? "-" : "") + std::to_string(i) + "." + (i % 10 < 5 ? "05" : "50");
  return r;
}

// Columns without an expected value are not set at all, so the read-back also proves that
// AppendRow starts the next row blank: row 0 fills Longo with 255 letters and row 1 must not
// inherit them.
void WriteRow(TableWriter& out, int i) {
  const PxlibRow r = ExpectedRow(i);
  if (r[0]) out.SetAlpha(0, *r[0]);
  out.SetAlpha(1, *r[1]);
  if (r[2]) out.SetAlpha(2, *r[2]);
  if (r[3]) out.SetShort(3, static_cast<std::int16_t>(std::stoi(*r[3])));
  if (r[4]) out.SetLong(4, std::stoi(*r[4]));
  if (r[5]) out.SetNumber(5, (i - 250) * 1.25);
  if (r[6]) out.SetDate(6, 1990 + i % 40, 1 + i % 12, 1 + i % 28);
  if (r[7]) out.SetLogical(7, i % 2 != 0);
  if (r[8]) out.SetBCD(8, *r[8]);
  out.AppendRow();
}

std::uint16_t U16(const std::string& b, size_t at) {
  // Low byte first. The casts to unsigned char keep bytes from 0x80 up from being sign-extended
  // into the high half, and at() throws if the file is shorter than expected.
  return static_cast<std::uint16_t>(static_cast<unsigned char>(b.at(at)) |
                                    static_cast<unsigned char>(b.at(at + 1)) << 8);
}

struct Layout {
  std::uint8_t version;
  int blockKiB;
  std::uint16_t codePage;
  int rows;
  // The version as pxlib reports it, 40 or 70, which is a different scale from the byte given to
  // the writer.
  int pxlibVersion;
};

class EveryType : public testing::TestWithParam<Layout> {};

TEST_P(EveryType, PxlibReadsBackTheHeaderAndEveryValue) {
  const Layout c = GetParam();
  TempDir dir;
  const std::string path = dir.file("tabela.db");
  TableOptions options;
  options.fileVersion = c.version;
  options.blockSizeKiB = c.blockKiB;
  options.codePage = c.codePage;
  options.tableName = "tabela";
  int perBlock = 0;
  {
    TableWriter out(path, kEveryType, options);
    perBlock = out.RecordsPerBlock();
    for (int i = 0; i < c.rows; ++i) WriteRow(out, i);
    out.Finish();
  }
  // Rounds up, so a partly filled last block counts: 1000 rows at 6 a block give 167 blocks, and 0
  // rows give 0.
  const int blocks = (c.rows + perBlock - 1) / perBlock;

  const testsupport::PxlibTable t = ReadWithPxlib(path);
  EXPECT_EQ(t.fileType, 2);
  EXPECT_EQ(t.fileVersion, c.pxlibVersion);
  EXPECT_EQ(t.codePage, c.codePage);
  EXPECT_EQ(t.blockSizeKiB, c.blockKiB);
  EXPECT_EQ(t.recordSize, 1 + 20 + 255 + 2 + 4 + 8 + 4 + 1 + 17);
  EXPECT_EQ(t.headerSize, 0x800);
  EXPECT_EQ(t.numRecords, c.rows);
  EXPECT_EQ(t.fileBlocks, blocks);
  // An empty table has no block to point at, so both first and last are 0; block numbers start at
  // 1.
  EXPECT_EQ(t.firstBlock, blocks > 0 ? 1 : 0);
  EXPECT_EQ(t.lastBlock, blocks);
  EXPECT_EQ(t.primaryKeyFields, 0);
  EXPECT_EQ(t.tableName, "tabela");
  ASSERT_EQ(t.fields.size(), kEveryType.size());
  for (size_t f = 0; f < kEveryType.size(); ++f) {
    EXPECT_EQ(t.fields[f].name, kEveryType[f].name);
    EXPECT_EQ(t.fields[f].type, static_cast<int>(kEveryType[f].type));
  }
  EXPECT_EQ(t.fields[2].size, 255);
  EXPECT_EQ(t.fields[8].size, 17);
  EXPECT_EQ(t.fields[8].decimals, 2);

  ASSERT_EQ(t.rows.size(), static_cast<size_t>(c.rows));
  for (int i = 0; i < c.rows; ++i)
    ASSERT_EQ(t.rows[static_cast<size_t>(i)], ExpectedRow(i)) << "row " << i;
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, EveryType,
    testing::Values(Layout{tools::paradox::kVersion7, 2, 1252, 1000, 70},
                    Layout{tools::paradox::kVersion4, 1, 850, 500, 40},    // 3 rows a block
                    Layout{tools::paradox::kVersion7, 32, 1252, 300, 70},  // one partial block
                    Layout{tools::paradox::kVersion7, 4, 1252, 13, 70},    // exactly one full block
                    Layout{tools::paradox::kVersion7, 2, 1252, 0, 70}),    // no blocks at all
    [](const testing::TestParamInfo<Layout>& param) {
      const Layout& c = param.param;
      // GoogleTest accepts only letters, digits and underscores in these names and needs them
      // unique; the differing row counts already ensure that.
      return "version" + std::to_string(c.version) + "_" + std::to_string(c.blockKiB) + "KiB_cp" +
             std::to_string(c.codePage) + "_" + std::to_string(c.rows) + "rows";
    });

TEST(TableWriter, CountsDaysFromTheFirstOfJanuaryOfYearOne) {
  EXPECT_EQ(tools::paradox::ParadoxDate(1, 1, 1), 1);
  // 99 years of 365 days plus 24 leap days is 36159 days before this date, which itself is day
  // 36160. The 1996 case also passes the century rule: 1700, 1800 and 1900 have no leap day.
  EXPECT_EQ(tools::paradox::ParadoxDate(100, 1, 1), 36160);
  EXPECT_EQ(tools::paradox::ParadoxDate(1996, 5, 4), 728783);
}

TEST(TableWriter, ChainsTheBlocksFromTheFirstToTheLast) {
  TempDir dir;
  const std::string path = dir.file("t.db");
  TableOptions options;
  options.blockSizeKiB = 1;
  const int rows = 1000;
  {
    // A 1024-byte block spends 6 bytes on its own header, leaving 1018 for records of 100 bytes,
    // hence 10 rows and exactly 100 blocks for 1000 rows.
    TableWriter out(path, {{"Codigo", FieldType::Alpha, 100}}, options);  // 10 rows a block
    for (int i = 0; i < rows; ++i) {
      out.SetAlpha(0, std::to_string(i));
      out.AppendRow();
    }
  }  // the destructor finishes the table
  const std::string b = testsupport::ReadFile(path);
  const size_t headerSize = U16(b, 0x02);
  ASSERT_EQ(b.size(), headerSize + 100 * 1024u);
  EXPECT_EQ(U16(b, 0x00), 100);  // record size: the sum of the field sizes
  EXPECT_EQ(U16(b, 0x51), 0x78 + 2 + 4 + 4 + 261 + 7 + 2 + 9);  // end of the header's contents
  EXPECT_EQ(static_cast<unsigned char>(b.at(0x39)), 0x0C);
  EXPECT_EQ(U16(b, 0x0A), 100);  // blocks in use
  EXPECT_EQ(U16(b, 0x4D), 0);    // no free blocks

  std::set<int> seen;
  int records = 0, previous = 0, next = U16(b, 0x0E), last = 0;
  while (next != 0) {
    // Stops the walk when a block comes up again; a chain that loops would otherwise never reach
    // the 0 that ends it.
    ASSERT_TRUE(seen.insert(next).second) << "block " << next << " twice";
    const size_t at = headerSize + static_cast<size_t>(next - 1) * 1024;
    EXPECT_EQ(U16(b, at + 2), previous) << "block " << next;
    // The block stores the offset of its last record, not a count: a full block holds 900, and 900
    // / 100 + 1 gives 10 rows.
    const int inBlock = static_cast<std::int16_t>(U16(b, at + 4)) / 100 + 1;
    // Each row holds its own number, so the first record of a block must start with the count of
    // rows already passed: the second block begins with "10". This catches blocks linked in the
    // wrong order.
    EXPECT_EQ(b.substr(at + 6, std::to_string(records).size()), std::to_string(records));
    records += inBlock;
    previous = last = next;
    next = U16(b, at);
  }
  EXPECT_EQ(records, rows);
  EXPECT_EQ(seen.size(), 100u);
  EXPECT_EQ(last, U16(b, 0x10));
}

TEST(TableWriter, GrowsTheHeaderForManyColumns) {
  TempDir dir;
  const std::string path = dir.file("largo.db");
  std::vector<Column> columns;
  for (int i = 0; i < 255; ++i)
    columns.push_back({"Coluna_numero_" + std::to_string(i), FieldType::Alpha, 1});
  {
    TableWriter out(path, columns);
    // Only the last column is set, so a wrong offset anywhere along the 255 columns would show the
    // letter elsewhere or lose it.
    out.SetAlpha(254, "z");
    out.AppendRow();
  }
  const testsupport::PxlibTable t = ReadWithPxlib(path);
  // The contents no longer fit in 0x1800 (6144) bytes, so the header takes the next multiple of
  // 0x800, which is 8192.
  EXPECT_EQ(t.headerSize, 0x2000);  // 6914 bytes of contents
  ASSERT_EQ(t.fields.size(), 255u);
  EXPECT_EQ(t.fields[254].name, "Coluna_numero_254");
  ASSERT_EQ(t.rows.size(), 1u);
  EXPECT_EQ(t.rows[0][254], "z");
  EXPECT_EQ(t.rows[0][253], std::nullopt);
}

// Each case must be refused by the constructor, before any row is given. The oversized record adds
// up to 1030 bytes, more than a 1 KiB block can hold.
TEST(TableWriter, RefusesWhatTheFormatCannotHold) {
  struct Case {
    const char* why;
    std::vector<Column> columns;
    TableOptions options;
  };
  TableOptions tinyBlocks;
  tinyBlocks.blockSizeKiB = 3;
  TableOptions smallBlocks;
  smallBlocks.blockSizeKiB = 1;
  TableOptions version3;
  version3.fileVersion = 0x04;
  TableOptions longName;
  longName.fileVersion = tools::paradox::kVersion4;
  longName.tableName = std::string(79, 'n');
  const Case cases[] = {
      {"no columns", {}, {}},
      {"Alpha of 0", {{"A", FieldType::Alpha, 0}}, {}},
      {"Alpha of 256", {{"A", FieldType::Alpha, 256}}, {}},
      {"BCD of 33 decimals", {{"B", FieldType::BCD, 33}}, {}},
      {"empty name", {{"", FieldType::Long}}, {}},
      {"name of 26", {{std::string(26, 'n'), FieldType::Long}}, {}},
      {"record over a block",
       {{"A", FieldType::Alpha, 255},
        {"B", FieldType::Alpha, 255},
        {"C", FieldType::Alpha, 255},
        {"D", FieldType::Alpha, 255},
        {"E", FieldType::Alpha, 10}},
       smallBlocks},
      {"block size 3", {{"A", FieldType::Alpha, 1}}, tinyBlocks},
      {"version 3", {{"A", FieldType::Alpha, 1}}, version3},
      {"table name of 79 in 4.x", {{"A", FieldType::Alpha, 1}}, longName},
  };
  TempDir dir;
  for (const Case& c : cases)
    EXPECT_THROW(TableWriter(dir.file("x.db"), c.columns, c.options), std::exception) << c.why;
}

TEST(TableWriter, RefusesValuesThatDoNotFit) {
  TempDir dir;
  TableWriter out(dir.file("x.db"),
                  {{"A", FieldType::Alpha, 3}, {"N", FieldType::Long}, {"B", FieldType::BCD, 1}});
  EXPECT_THROW(out.SetAlpha(0, "abcd"), std::length_error);
  EXPECT_THROW(out.SetAlpha(1, "a"), std::invalid_argument);  // a Long column
  EXPECT_THROW(out.SetLong(3, 1), std::out_of_range);
  EXPECT_THROW(out.SetBCD(2, "1.25"), std::length_error);  // two decimals in a column of one
  EXPECT_THROW(out.SetBCD(2, "12a"), std::invalid_argument);
  EXPECT_THROW(out.SetBCD(2, std::string(32, '9')), std::length_error);
  // The refused calls must leave no trace in the pending row: it still takes this value, and N and
  // B read back as no value.
  out.SetAlpha(0, "abc");
  out.AppendRow();
  out.Finish();
  const testsupport::PxlibTable t = ReadWithPxlib(dir.file("x.db"));
  ASSERT_EQ(t.rows.size(), 1u);
  EXPECT_EQ(t.rows[0], (PxlibRow{"abc", std::nullopt, std::nullopt}));
}

// Keyed tables: the key is Codigo; rows come in key order.
class Keyed : public testing::TestWithParam<int> {};

TEST_P(Keyed, PxlibReadsTheTableAndAcceptsItsPrimaryIndex) {
  const int rows = GetParam();
  TempDir dir;
  const std::string table = dir.file("CHAVE.DB"), index = dir.file("CHAVE.PX");
  TableOptions options;
  options.blockSizeKiB = 1;
  options.keyFields = 1;
  options.tableName = "CHAVE";
  int perBlock = 0;
  {
    TableWriter out(table, {{"Codigo", FieldType::Alpha, 5}, {"Nome", FieldType::Alpha, 104}},
                    options);  // 9 rows a block; 92 index entries a block
    perBlock = out.RecordsPerBlock();
    for (int i = 0; i < rows; ++i) {
      char code[16];
      // Zero padding makes byte order equal numeric order, which the key needs; the largest code,
      // 08997, still fits the five bytes.
      std::snprintf(code, sizeof code, "%05d", i * 3);
      out.SetAlpha(0, code);
      out.SetAlpha(1, "nome " + std::to_string(i));
      out.AppendRow();
    }
  }
  const int blocks = (rows + perBlock - 1) / perBlock;

  const testsupport::PxlibTable t = ReadWithPxlib(table);
  EXPECT_EQ(t.fileType, 0);
  EXPECT_EQ(t.primaryKeyFields, 1);
  ASSERT_EQ(t.rows.size(), static_cast<size_t>(rows));
  for (int i = 0; i < rows; ++i)
    EXPECT_EQ(t.rows[static_cast<size_t>(i)][1], "nome " + std::to_string(i));

  const testsupport::PxlibIndex x = testsupport::ReadIndexWithPxlib(table, index);
  EXPECT_EQ(x.fileType, 1);
  EXPECT_TRUE(x.attached) << x.errors;
  // One index block covers up to 92 data blocks. 500 rows fill 56 blocks and need one level; 3000
  // rows fill 334 and need a second level above the first.
  EXPECT_EQ(x.levels, blocks == 0 ? 0 : blocks <= 92 ? 1 : 2);
  EXPECT_EQ(x.root, blocks == 0 ? 0 : 1);
  int level1 = 0, counted = 0;
  for (const testsupport::PxlibIndexEntry& e : x.entries) {
    // Entries of higher levels point at index blocks and count the same records again, so
    // including them would spoil the totals.
    if (e.level != 1) continue;
    // One entry per data block, in order: the block's first key and its count.
    ++level1;
    char code[16];
    std::snprintf(code, sizeof code, "%05d", counted * 3);
    EXPECT_EQ(e.block, level1);
    EXPECT_EQ(e.key, code) << "block " << e.block;
    // Only the last block may be short: with 500 rows, 55 blocks hold 9 each and the last holds 5.
    EXPECT_EQ(e.count, std::min(perBlock, rows - counted)) << "block " << e.block;
    counted += e.count;
  }
  EXPECT_EQ(level1, blocks);
  EXPECT_EQ(counted, rows);
}

INSTANTIATE_TEST_SUITE_P(Rows, Keyed, testing::Values(0, 1, 500, 3000),  // 3000: two levels
                         [](const testing::TestParamInfo<int>& param) {
                           return std::to_string(param.param) + "rows";
                         });

TEST(TableWriter, KeyedRowsMustComeInKeyOrderEachOnce) {
  TempDir dir;
  TableOptions options;
  options.keyFields = 1;
  TableWriter out(dir.file("t.db"),
                  {{"Codigo", FieldType::Alpha, 3}, {"Nome", FieldType::Alpha, 5}}, options);
  out.SetAlpha(0, "002");
  out.AppendRow();
  // One code is below the last accepted key and the other equals it; both are refused. The refused
  // row is not stored and does not block the writer: setting the key to 003 makes the next append
  // valid, leaving two rows.
  for (const char* code : {"001", "002"}) {
    out.SetAlpha(0, code);
    EXPECT_THROW(out.AppendRow(), std::invalid_argument) << code;
  }
  out.SetAlpha(0, "003");
  out.AppendRow();
  out.Finish();
  EXPECT_EQ(ReadWithPxlib(dir.file("t.db")).rows.size(), 2u);
  EXPECT_TRUE(testsupport::ReadIndexWithPxlib(dir.file("t.db"), dir.file("t.px")).attached)
      << "the index sits beside the table, its extension cased alike";
}

}  // namespace
