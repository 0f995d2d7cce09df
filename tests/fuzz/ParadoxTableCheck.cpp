/*
 * Reads arbitrary bytes as a Paradox table twice, first from memory and then from a file, and
 * throws Finding when a rule is broken or the two readings disagree. The memory pass comes first
 * because its result supplies the column names for the request and settles whether opening the
 * file has to succeed. If the table opens with a row and two Alpha columns, one row is written,
 * the file is compared byte by byte with the input, and the table is opened again to compare the
 * rows. Format and engine errors count as refusals and are judged; other exceptions go through to
 * the caller.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/TStrings.h"
#include "platform/data/Errors.h"
#include "platform/data/paradox/ByteSource.h"
#include "platform/data/paradox/Cursor.h"
#include "platform/data/paradox/Format.h"
#include "platform/data/paradox/TableReader.h"
#include "platform/data/paradox/AlphaText.h"
#include "tests/fuzz/FuzzChecks.h"

namespace fuzzchecks {

namespace {

namespace px = platform::data::paradox;
using platform::data::CursorRequest;
using platform::data::EDBEngineError;
using platform::data::ErrorCategory;
using platform::data::FieldValue;
using platform::data::FilterKind;
using platform::data::RowValues;

// Throws instead of asserting, so the fuzzer and the regression test can both report the text. The
// handlers below catch only format and engine errors, so a Finding raised inside their try blocks
// gets past them.
void Expect(bool ok, const std::string& what) {
  if (!ok) throw Finding(what);
}

std::string CategoryName(ErrorCategory c) {
  return std::to_string(static_cast<int>(c));
}

// The first record of the chain, as the in-memory pass found it.
struct FirstRecord {
  uint64_t offset = 0;
  std::vector<uint8_t> bytes;
};

// The two flags tell how far reading got. With headerRead false the header holds nothing usable;
// with only chainRead false the chain broke part of the way, and records and first still describe
// what came before the break.
struct MemoryPass {
  bool headerRead = false;
  bool chainRead = false;
  px::TableHeader header;
  size_t records = 0;
  std::optional<FirstRecord> first;
};

// The later checks index into records by these offsets, so the layout is proved first. Columns of
// 3, 20 and 1 bytes must start at 0, 3 and 23 and make a record of 24.
void CheckHeader(const px::TableHeader& h, uint64_t fileSize) {
  uint64_t offset = 0;
  for (const px::FieldInfo& f : h.fields) {
    Expect(f.offset == offset && f.length > 0, "field layout has a gap or overlap");
    Expect(f.name.find('\0') == std::string::npos, "field name holds a NUL");
    offset += f.length;
  }
  Expect(offset == h.recordSize, "field sizes don't add up to the record size");
  Expect(6u + h.recordSize <= h.blockSize, "record larger than a block");
  // Widened to 64 bits before multiplying, so a large block count can't wrap round to a small size
  // and pass.
  Expect(h.headerSize + static_cast<uint64_t>(h.fileBlocks) * h.blockSize <= fileSize,
         "blocks run past the end of the file");
  Expect(h.firstBlock <= h.fileBlocks, "first block out of range");
}

// The first record's Alpha columns given new values, as a write puts them:
// each changes its own bytes only, reads back as put, and a value too long
// for its column is refused, never cut.
void PutNewValues(const px::TableHeader& h, const FirstRecord& record) {
  // The puts pile up in this copy, while the old values are still decoded from the untouched
  // record.
  std::vector<uint8_t> bytes = record.bytes;
  size_t puts = 0;
  for (const px::FieldInfo& f : h.fields) {
    // Four Alpha columns are enough to try both kinds of value twice, and this bounds the work for
    // a table with very many columns.
    if (f.type != px::kAlpha || puts == 4) continue;
    const FieldValue old = px::DecodeAlpha(record.bytes.data() + f.offset, f.length);
    Expect(!old || old->size() <= f.length, "decoded value longer than its column");
    // Odd puts write sevens, as many as fit up to 18; even puts turn a filled column blank and a
    // blank one into "J". Columns of 20 and 3 bytes get 18 sevens and then a blank or "J".
    const FieldValue value = ++puts % 2 == 0 ? (old ? FieldValue{} : FieldValue{"J"})
                                             : FieldValue{std::string(f.length < 18 ? f.length : 18, '7')};
    try {
      // One character over the column's length is the smallest value that must be refused. If it
      // is accepted, the Finding on the next line isn't an engine error and so leaves the try
      // block.
      px::CheckAlphaFits(f, FieldValue{std::string(f.length + 1u, 'x')});
      throw Finding("a value longer than its column was taken");
    } catch (const EDBEngineError& e) {
      Expect(e.Category() == ErrorCategory::ValueTooLong, "too long a value: wrong error");
    }
    if (f.length == 0) continue;
    px::CheckAlphaFits(f, value);
    // Taken anew for each column, because earlier puts have already changed bytes and only this
    // put is being judged.
    const std::vector<uint8_t> before = bytes;
    px::PutAlpha(bytes.data() + f.offset, f.length, value);
    // Compares what lies before the column and what lies after it. The last length can't go below
    // zero, since CheckHeader has shown that the columns add up to the record size.
    Expect(std::memcmp(bytes.data(), before.data(), f.offset) == 0 &&
               std::memcmp(bytes.data() + f.offset + f.length, before.data() + f.offset + f.length,
                           bytes.size() - f.offset - f.length) == 0,
           "a value put into its column changed bytes outside it");
    Expect(px::HoldsAlpha(bytes.data() + f.offset, f.length, value), "a value put reads back otherwise");
  }
}

MemoryPass ReadInMemory(std::string_view bytes) {
  MemoryPass pass;
  const px::MemorySource source(bytes);
  try {
    pass.header = px::ReadHeader(source);
  } catch (const px::FormatError&) {
    // A refused header is a proper answer; headerRead stays false and the file pass must then
    // refuse the table too.
    return pass;
  }
  pass.headerRead = true;
  const px::TableHeader& h = pass.header;
  // Has to come before the records are walked, because the callback trusts the field offsets and
  // lengths.
  CheckHeader(h, bytes.size());
  try {
    px::ForEachRecord(source, h, [&](uint64_t offset, const uint8_t* record) {
      // The range is checked before the comparison below reads the input at that offset.
      Expect(offset >= h.headerSize && offset + h.recordSize <= bytes.size(),
             "record outside the data blocks");
      Expect(std::memcmp(record, bytes.data() + offset, h.recordSize) == 0,
             "record bytes are not the file's");
      ++pass.records;
      // Stops a block chain that runs in a circle. In a file of 4096 bytes with records of 24, the
      // 170th record passes (4080) and the 171st (4104) is a finding.
      Expect(pass.records * h.recordSize <= bytes.size(), "more records than the file holds");
      for (const px::FieldInfo& f : h.fields) {
        if (f.type != px::kAlpha) continue;
        const FieldValue v = px::DecodeAlpha(record + f.offset, f.length);
        Expect(!v || v->size() <= f.length, "decoded value longer than its column");
      }
      if (!pass.first) pass.first = FirstRecord{offset, {record, record + h.recordSize}};
    });
    // Reached only when the walk ends by itself; a format error on the way skips it and leaves the
    // flag false.
    pass.chainRead = true;
  } catch (const px::FormatError&) {
  }
  // Done even if the chain broke later, as the first record was whole when it was copied.
  if (pass.first) PutNewValues(h, *pass.first);
  return pass;
}

// The request the fuzzed table is opened with: its Alpha columns (distinct
// names), ordered by its first column, filtered on a value in the second.
CursorRequest RequestFor(const MemoryPass& pass) {
  CursorRequest r;
  r.tableName = "Cad_Fornecedores";
  // With no header there are no names to take, so fixed ones are asked for; the open is expected
  // to fail whatever they are.
  if (!pass.headerRead) {
    r.indexFieldName = "Fornecedor";
    r.filter = {FilterKind::IsNotNull, "CGC"};
    r.fieldNames = {"Fornecedor", "CGC", "Tipo"};
    return r;
  }
  const auto& fields = pass.header.fields;
  for (size_t i = 0; i < fields.size() && r.fieldNames.size() < 3; ++i) {
    bool first = true;
    // Compared with all earlier columns, not just the Alpha ones: a numeric "ID" in front keeps a
    // later Alpha "id" out of the request.
    for (size_t k = 0; k < i; ++k) first = first && !platform::EqualsIgnoreCase(fields[k].name, fields[i].name);
    if (first && fields[i].type == px::kAlpha) r.fieldNames.push_back(fields[i].name);
  }
  // The ordering column may be of any type, so it need not be among the fields read.
  r.indexFieldName = fields[0].name;
  if (r.fieldNames.size() >= 2) r.filter = {FilterKind::IsNotNull, r.fieldNames[1]};
  return r;
}

// Whether a name of the request picks no single column: two spelt the same,
// or none spelt so and several equal but for case.
bool NamesAnAmbiguousColumn(const MemoryPass& pass, const CursorRequest& request) {
  if (!pass.headerRead) return false;
  std::vector<std::string> names = request.fieldNames;
  names.push_back(request.indexFieldName);
  for (const std::string& name : names) {
    int exact = 0, folded = 0;
    for (const auto& field : pass.header.fields) {
      // The request lists a repeated name once, but the header is counted in full: two columns
      // both spelt "Tipo" give exact 2, which is ambiguous, while "Tipo" beside "TIPO" gives exact
      // 1 and is not.
      exact += field.name == name;
      folded += platform::EqualsIgnoreCase(field.name, name);
    }
    if (exact > 1 || (exact == 0 && folded > 1)) return true;
  }
  return false;
}

void WriteWhole(const std::string& path, std::string_view bytes) {
  // The fuzzer uses one folder for all its inputs, so the table of the previous input is cut away
  // here.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("can't write " + path);
}

std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Copies each value out of the cursor, since the rows are still needed after it is closed. A blank
// stays an empty optional, distinct from empty text.
std::vector<RowValues> AllRows(const px::Cursor& cursor, size_t columns) {
  std::vector<RowValues> rows;
  for (int i = 0; i < cursor.RecordCount(); ++i) {
    RowValues& row = rows.emplace_back(columns);
    for (size_t j = 0; j < columns; ++j)
      if (const platform::data::ValueView v = cursor.Value(i, j)) row[j].emplace(*v);
  }
  return rows;
}

}  // namespace

void CheckParadoxTable(std::string_view bytes, const std::string& scratchDir) {
  const MemoryPass pass = ReadInMemory(bytes);

  const std::string path = scratchDir + "/Cad_Fornecedores.DB";
  WriteWhole(path, bytes);
  const CursorRequest request = RequestFor(pass);
  std::unique_ptr<px::Cursor> cursor;
  try {
    cursor = px::Cursor::Open(scratchDir, path, request);
  } catch (const EDBEngineError& e) {
    // A header that can't be read makes this true as well, as the chain is then not read either.
    const bool damagedToo = !pass.chainRead;
    if (NamesAnAmbiguousColumn(pass, request)) {
      // A damaged chain may be met first and reported as such.
      const bool asDamaged = damagedToo && (e.Category() == ErrorCategory::Corrupt ||
                                            e.Category() == ErrorCategory::Unsupported);
      Expect(e.Category() == ErrorCategory::General || asDamaged,
             "an ambiguous column gives error category " + CategoryName(e.Category()));
      // Opening may not touch a table it turns down, so the file must still equal the input.
      Expect(ReadWhole(path) == bytes, "a refused table was changed");
      return;
    }
    const bool damaged = !pass.headerRead || !pass.chainRead;
    // Past the ambiguous names, the only excuse for a refusal is damage that the memory pass met
    // too.
    Expect(damaged, "a table read in memory fails to open: " + std::string(e.what()));
    Expect(e.Category() == ErrorCategory::Corrupt || e.Category() == ErrorCategory::Unsupported,
           "a damaged table gives error category " + CategoryName(e.Category()));
    Expect(ReadWhole(path) == bytes, "a refused table was changed");
    return;
  }
  Expect(pass.headerRead && pass.chainRead, "a table damaged in memory opens from its file");
  // Fewer is normal, because the filter hides rows whose second column is blank.
  Expect(static_cast<size_t>(cursor->RecordCount()) <= pass.records, "more rows than records");
  const size_t columns = request.fieldNames.size();
  std::vector<RowValues> rows = AllRows(*cursor, columns);
  for (const RowValues& row : rows)
    for (size_t j = 0; j < columns; ++j)
      Expect(!row[j] || row[j]->size() <= 255, "a value longer than any Alpha column");
  if (rows.empty() || columns < 2) return;

  // Row 0 keeps its first value (so the order holds), takes a new text in the
  // filtered column (so it stays visible) and flips the third to or from blank.
  RowValues values = rows[0];
  // Cut to the old value's length, so it fits any column the old one fitted: over a text of 6
  // characters it becomes "12.345".
  values[1] = std::string("12.345.678/0001-95").substr(0, rows[0][1] ? rows[0][1]->size() : 1);
  if (columns > 2) values[2] = rows[0][2] ? FieldValue{} : FieldValue{"F"};
  platform::data::ChangedFields changes(columns);
  for (size_t j = 1; j < columns && j < 3; ++j) {
    if (values[j]) changes.Assign(j, *values[j]);
    else changes.AssignNull(j);
  }
  bool written = false;
  try {
    cursor->LockRow(0);
    cursor->WriteRow(0, changes);
    cursor->Flush();  // the cursor may hold the row until then
    // Set only after the flush, so an error from locking, writing or flushing counts as a refused
    // write that must leave the file unchanged.
    written = true;
  } catch (const EDBEngineError& e) {
    Expect(e.Category() == ErrorCategory::Unsupported,
           "writing one row gives error category " + CategoryName(e.Category()) + ": " + e.what());
  }
  // Closed before the file is read, so the comparison sees what the cursor finally left on disk.
  cursor.reset();

  const std::string after = ReadWhole(path);
  Expect(after.size() == bytes.size(), "the write changed the file's size");
  // The file's size stands for "no difference yet", as no index can reach it.
  size_t firstDiff = after.size(), lastDiff = 0;
  for (size_t i = 0; i < after.size(); ++i)
    if (after[i] != bytes[i]) {
      if (firstDiff == after.size()) firstDiff = i;
      lastDiff = i;
    }
  if (!written) {
    Expect(firstDiff == after.size(), "a refused write changed the file");
    return;
  }
  // Measures the span from first to last change. With records of 24 bytes, changes at 2100 and
  // 2123 pass and at 2100 and 2124 fail. No change at all passes too, as the new values may equal
  // the old.
  Expect(firstDiff == after.size() || lastDiff - firstDiff < pass.header.recordSize,
         "the write changed bytes outside one record");

  std::unique_ptr<px::Cursor> reopened;
  try {
    reopened = px::Cursor::Open(scratchDir, path, request);
  } catch (const EDBEngineError& e) {
    throw Finding(std::string("the table fails to open after one write: ") + e.what());
  }
  // The whole list is compared, so a lost row, a changed neighbour or a different order is found
  // as well as a wrong value in row 0.
  rows[0] = values;
  Expect(AllRows(*reopened, columns) == rows, "the rows read back are not the rows written");
}

}  // namespace fuzzchecks
