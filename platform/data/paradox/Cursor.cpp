#include "platform/data/paradox/Cursor.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <numeric>
#include <optional>
#include <system_error>

#include "platform/base/TStrings.h"
#include "platform/data/Errors.h"
#include "platform/data/FindByName.h"
#include "platform/data/RowChecks.h"
#include "platform/data/paradox/ByteSource.h"
#include "platform/data/paradox/Error.h"
#include "platform/data/paradox/RecordLock.h"
#include "platform/data/paradox/RowOrder.h"
#include "platform/data/paradox/SameBytes.h"
#include "platform/data/paradox/TableReader.h"
#include "platform/data/paradox/WritePlan.h"

namespace platform::data::paradox {

namespace {

size_t FindColumn(const TableHeader& header, const std::string& name, const std::string& table) {
  const FieldInfo& field = ColumnByName(
      header.fields, name, [](const FieldInfo& f) -> const std::string& { return f.name; }, table);
  return static_cast<size_t>(&field - header.fields.data());
}

bool AllZero(const uint8_t* bytes, size_t length) {
  for (size_t i = 0; i < length; ++i)
    if (bytes[i] != 0) return false;
  return true;
}

// Opens for writing when allowed; a table that can't be written is still read.
int OpenTableFile(const std::string& path, std::string& readOnlyReason) {
  int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd >= 0) return fd;
  const int writeError = errno;
  if (writeError != EACCES && writeError != EPERM && writeError != EROFS)
    ThrowSystemError(ErrorCategory::General, "Couldn't open table", path, writeError);
  fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) ThrowSystemError(ErrorCategory::General, "Couldn't open table", path, errno);
  readOnlyReason = "Table " + path + " is read-only: " + std::strerror(writeError);
  return fd;
}

}  // namespace

std::unique_ptr<Cursor> Cursor::Open(const std::string& dir, const std::string& path,
                                     const CursorRequest& request, HoldLimits limits) {
  std::unique_ptr<Cursor> cursor(new Cursor());
  Cursor& c = *cursor;
  std::optional<size_t> keyCapture;  // which captured column orders the rows
  c.path_ = path;
  c.batch_ = request.batchWrites;
  c.fd_ = OpenTableFile(path, c.readOnlyReason_);
  if (c.readOnlyReason_.empty() && access(dir.c_str(), W_OK) != 0)
    c.readOnlyReason_ = "Table " + path + " is in a read-only directory " + dir;
  c.watch_ = std::make_unique<PathWatch>(dir, path, c.fd_);

  try {
    FileSource source(c.fd_);
    c.header_ = ReadHeader(source);
    const TableHeader& h = c.header_;

    for (const std::string& name : request.fieldNames) {
      const size_t column = FindColumn(h, name, request.tableName);
      if (h.fields[column].type != kAlpha)
        throw EDBEngineError(ErrorCategory::TypeMismatch,
                             TypeMismatchText(name, "String", FieldTypeName(h.fields[column].type)));
      c.names_.push_back(name);
      c.columns_.push_back(column);
    }
    c.captured_ = c.columns_;
    if (!request.indexFieldName.empty()) {
      const size_t column = FindColumn(h, request.indexFieldName, request.tableName);
      const auto it = std::find(c.captured_.begin(), c.captured_.end(), column);
      keyCapture = static_cast<size_t>(it - c.captured_.begin());
      if (it == c.captured_.end()) c.captured_.push_back(column);
    }
    std::optional<size_t> filterColumn;
    if (request.filter.kind != FilterKind::None)
      filterColumn = FindColumn(h, request.filter.fieldName, request.tableName);
    for (size_t column : c.captured_) {
      const FieldInfo& f = h.fields[column];
      c.captures_.push_back({f.offset, static_cast<uint32_t>(c.stride_), f.length});
      c.stride_ += f.length;
    }
    c.indexes_ = FindIndexes(dir, std::filesystem::path(path).filename().string(), h);

    // Captured columns next to each other both in the record and in the
    // arena are copied and compared as one span (CGC and Tipo here).
    for (const Capture& k : c.captures_) {
      if (k.length == 0) continue;
      Capture* last = c.spans_.empty() ? nullptr : &c.spans_.back();
      if (last != nullptr && last->inRecord + last->length == k.inRecord &&
          last->inArena + last->length == k.inArena)
        last->length += k.length;
      else
        c.spans_.push_back(k);
    }

    // Room for what the header says, no more than the blocks can hold. Only
    // reserved: each block's rows are sized in as the block is read, and
    // written there, never zeroed first.
    const uint64_t perBlock = (h.blockSize - 6) / h.recordSize;
    const uint64_t expected = std::min<uint64_t>(h.recordCount, perBlock * h.fileBlocks);
    c.offsets_.reserve(expected);
    c.blocks_.reserve(expected);
    c.blockMark_.assign(static_cast<size_t>(h.fileBlocks) + 1, 0);
    c.arena_.reserve(expected * c.stride_);

    // The filter and the spans, in locals: the per-record loop stores bytes,
    // which would otherwise make it reload every one of them after each store.
    const bool filtering = filterColumn.has_value();
    const bool filterAlpha = filtering && h.fields[*filterColumn].type == kAlpha;
    const uint32_t filterOffset = filtering ? h.fields[*filterColumn].offset : 0;
    const uint32_t filterLength = filtering ? h.fields[*filterColumn].length : 0;
    const bool wantNull = request.filter.kind == FilterKind::IsNull;
    const size_t stride = c.stride_;
    const uint32_t recordSize = h.recordSize;
    // Two spans cover the usual request (the key and CGC with Tipo); more go
    // through the general loop.
    const size_t spanCount = c.spans_.size();
    const Capture span0 = spanCount > 0 ? c.spans_[0] : Capture{};
    const Capture span1 = spanCount > 1 ? c.spans_[1] : Capture{};
    ForEachBlock(source, h, [&](uint64_t blockOffset, const uint8_t* bytes, size_t records) {
      size_t kept = c.offsets_.size();
      c.offsets_.resize(kept + records);
      c.blocks_.resize(kept + records);
      c.arena_.resize((kept + records) * stride);
      uint32_t* const offsets = c.offsets_.data();
      uint16_t* const blocks = c.blocks_.data();
      uint8_t* const arena = c.arena_.data();
      const Capture* const spans = c.spans_.data();
      const auto block = static_cast<uint16_t>(BlockOf(h, blockOffset));
      for (size_t r = 0; r < records; ++r) {
        const size_t in = 6 + r * recordSize;
        const uint8_t* const record = bytes + in;
        if (filtering) {
          // An Alpha value ends at its first NUL, so one starting there holds none.
          const bool isNull = filterAlpha ? record[filterOffset] == 0 : AllZero(record + filterOffset, filterLength);
          if (isNull != wantNull) continue;
        }
        uint8_t* const row = arena + kept * stride;
        if (spanCount == 2) {
          CopyShort(row + span0.inArena, record + span0.inRecord, span0.length);
          CopyShort(row + span1.inArena, record + span1.inRecord, span1.length);
        } else {
          for (size_t k = 0; k < spanCount; ++k)
            CopyShort(row + spans[k].inArena, record + spans[k].inRecord, spans[k].length);
        }
        offsets[kept] = static_cast<uint32_t>(blockOffset + in);
        blocks[kept] = block;
        ++kept;
      }
      if (kept > static_cast<size_t>(INT_MAX))
        throw FormatError(FormatError::Kind::Damaged, "more rows than a cursor can hold");
      c.offsets_.resize(kept);
      c.blocks_.resize(kept);
      c.arena_.resize(kept * stride);
    });
  } catch (const FormatError& e) {
    ThrowFormatError(path, e);
  } catch (const std::system_error& e) {
    ThrowSystemError(ErrorCategory::General, "Couldn't read table", path, e.code().value());
  }

  for (size_t j = 0; j < c.columns_.size(); ++j) {
    c.refusals_.push_back(c.IndexRefusal(j));
    c.anyRefusal_ = c.anyRefusal_ || !c.refusals_.back().empty();
    c.columnTwice_ = c.columnTwice_ || std::count(c.columns_.begin(), c.columns_.end(), c.columns_[j]) > 1;
  }
  c.changed_.assign(c.columns_.size(), 0);
  c.limits_ = limits;
  const size_t holds = c.batch_ ? limits.rows : 1;
  c.held_.patches.reserve(holds * c.columns_.size());
  c.held_.bytes.reserve(holds * c.stride_);
  c.held_.rows.reserve(holds);
  c.heldAt_.reserve(holds);

  if (keyCapture) {
    c.order_ = OrderByKey(c.arena_.data() + c.captures_[*keyCapture].inArena, c.stride_,
                          c.header_.fields[c.captured_[*keyCapture]].length, c.offsets_.size());
  } else {
    c.order_.resize(c.offsets_.size());
    std::iota(c.order_.begin(), c.order_.end(), 0u);
  }
  return cursor;
}

// Abandons: rows still held are dropped and nothing is synced (Close does that).
Cursor::~Cursor() {
  if (fd_ >= 0) ::close(fd_);
}

void Cursor::Close() {
  const int fd = fd_;
  if (fd < 0) return;
  fd_ = -1;
  // The rows written reach the disk here, or the caller hears that they may not.
  if (written_ && fdatasync(fd) != 0) {
    const int error = errno;
    ::close(fd);
    ThrowSystemError(ErrorCategory::General, "Couldn't sync table", path_, error);
  }
  if (::close(fd) != 0 && errno != EINTR)
    ThrowSystemError(ErrorCategory::General, "Couldn't close table", path_, errno);
}

uint32_t Cursor::RowId(int index) const {
  CheckRowIndex(index, static_cast<int>(order_.size()));
  return order_[static_cast<size_t>(index)];
}

const uint8_t* Cursor::Captured(uint32_t row, size_t capture) const {
  return arena_.data() + static_cast<size_t>(row) * stride_ + captures_[capture].inArena;
}

RowValues Cursor::ReadRow(int index) const {
  RowValues values;
  ReadRowInto(index, values);
  return values;
}

void Cursor::ReadRowInto(int index, RowValues& values) const {
  const uint32_t row = RowId(index);
  values.resize(columns_.size());
  for (size_t j = 0; j < columns_.size(); ++j)
    DecodeAlphaInto(Captured(row, j), header_.fields[columns_[j]].length, values[j]);
}

void Cursor::ReadFieldInto(int index, size_t field, FieldValue& value) const {
  const uint32_t row = RowId(index);
  // Requested field j is captured column j.
  const uint32_t length = captures_.at(field).length;
  DecodeAlphaInto(Captured(row, field), length, value);
}

std::string_view Cursor::FieldView(int index, size_t field) const {
  const uint32_t row = RowId(index);
  // The arena keeps the presented bytes until the row is written out; a
  // value ends at its first NUL, and one that starts there holds none.
  const Capture& c = captures_.at(field);  // requested field j is captured column j
  const uint8_t* const bytes = arena_.data() + static_cast<size_t>(row) * stride_ + c.inArena;
  const size_t text = TextLength(bytes, c.length);
  if (text == 0) return {};
  return {reinterpret_cast<const char*>(bytes), text};
}

std::string Cursor::Encoding() const {
  return header_.codePage != 0 ? "CP" + std::to_string(header_.codePage) : "CP1252";
}

void Cursor::ThrowReadOnly() const { throw EDBEngineError(ErrorCategory::ReadOnly, readOnlyReason_); }

std::vector<platform::data::FieldInfo> Cursor::Fields() const {
  std::vector<platform::data::FieldInfo> fields;
  for (size_t j = 0; j < columns_.size(); ++j)
    fields.push_back({static_cast<int>(header_.fields[columns_[j]].length), IndexRefusal(j)});
  return fields;
}

bool Cursor::StillPresented(uint32_t row, const uint8_t* record) const {
  const uint8_t* const arena = arena_.data() + static_cast<size_t>(row) * stride_;
  for (const Capture& c : spans_)
    if (!SameBytes(record + c.inRecord, arena + c.inArena, c.length)) return false;
  return true;
}

void Cursor::LockRow(int index) {
  RowId(index);
  CheckWritable();
  // The lock is taken when the row is written out, over its whole block.
}

void Cursor::UnlockRow(int) noexcept {}

std::string Cursor::IndexRefusal(size_t field) const {
  for (const IndexCover& index : indexes_)
    if (index.covers[columns_[field]])
      return "Table " + path_ + ": field '" + names_[field] + "' is part of " + index.what +
             ", which this engine can't keep up to date";
  return {};
}

void Cursor::MarkChanged(uint32_t row, const RowValues& values, const uint8_t* assigned) {
  // Locals, not members, in the loops: a store through a byte pointer could
  // alias any member, and reloading them costs more than the checks.
  const uint8_t* const arena = arena_.data() + static_cast<size_t>(row) * stride_;
  const Capture* const captures = captures_.data();
  const FieldValue* const value = values.data();
  uint32_t* const changed = changed_.data();
  const size_t fields = columns_.size();
  uint32_t count = 0;
  for (size_t j = 0; j < fields; ++j) {
    // A field not assigned holds its presented value.
    if ((assigned == nullptr || assigned[j] != 0) &&
        !HoldsAlpha(arena + captures[j].inArena, captures[j].length, value[j]))
      changed[count++] = static_cast<uint32_t>(j);
  }
  changedCount_ = count;
  if (count == 0) return;
  // Every value is checked before the row is held: an index over a changed
  // field first, then the sizes.
  for (uint32_t k = 0; k < count && anyRefusal_; ++k)
    if (!refusals_[changed[k]].empty())
      throw EDBEngineError(ErrorCategory::Unsupported, refusals_[changed[k]] + "; the record was not written");
  for (uint32_t k = 0; k < count; ++k) {
    const uint32_t j = changed[k];
    if (value[j] && value[j]->size() > captures[j].length) CheckAlphaFits(header_.fields[columns_[j]], value[j]);
  }
}

void Cursor::WriteRow(int index, const RowValues& values) { Write(index, values, nullptr); }

void Cursor::WriteAssigned(int index, const RowValues& values, const std::vector<uint8_t>& assigned) {
  CheckValueCount(assigned.size(), columns_.size());
  Write(index, values, assigned.data());
}

void Cursor::Write(int index, const RowValues& values, const uint8_t* assigned) {
  const uint32_t row = RowId(index);
  // Rows go out in cursor order: a row handed over again, or out of order,
  // waits for the ones before it, and is then compared with what they wrote.
  if (!heldAt_.empty() && index <= heldAt_.back().index) FlushHeld(index);
  try {
    CheckWritable();
    CheckValueCount(values.size(), columns_.size());
    MarkChanged(row, values, assigned);
  } catch (...) {
    // The rows handed over before this one are written first; an error of
    // theirs comes first.
    FlushHeld(index);
    throw;
  }
  if (!batch_) {
    // Written back at once, whole, changed or not.
    HoldWhole(index, row, values);
    FlushHeld(index);
    return;
  }
  if (changedCount_ == 0) return;  // nothing to write: neither locked nor checked
  const uint32_t block = blocks_[row];
  const bool newBlock = blockMark_[block] != round_;
  if (held_.rows.size() >= limits_.rows || (newBlock && heldBlocks_ >= limits_.blocks))
    FlushHeld(index);
  Hold(index, row, values);
}

void Cursor::HoldWhole(int index, uint32_t row, const RowValues& values) {
  // Every presented field is patched: the changed ones with their new
  // values, the others with the bytes presented, which the check under the
  // lock finds stored before anything is written.
  const uint32_t* const changed = changed_.data();
  const uint32_t count = changedCount_;
  uint32_t next = 0;
  const uint8_t* const arena = arena_.data() + static_cast<size_t>(row) * stride_;
  const auto firstPatch = static_cast<uint32_t>(held_.patches.size());
  uint32_t patches = 0;
  for (uint32_t j = 0; j < columns_.size(); ++j) {
    const bool isChanged = next < count && changed[next] == j;
    // A column presented twice is written once, with its new value if it has one.
    if (!isChanged && columnTwice_ && ChangedColumn(columns_[j])) continue;
    const Capture c = captures_[j];
    const size_t at = held_.bytes.size();
    held_.patches.push_back({c.inRecord, c.length, static_cast<uint32_t>(at), j});
    uint8_t* const bytes = held_.bytes.Append(c.length);
    if (isChanged) {
      PutAlpha(bytes, c.length, values[j]);
      ++next;
    } else {
      CopyShort(bytes, arena + c.inArena, c.length);
    }
    ++patches;
  }
  HeldRows::Row& held = held_.rows.emplace_back();
  held.offset = offsets_[row];
  held.block = blocks_[row];
  held.firstPatch = firstPatch;
  held.patchCount = patches;
  heldAt_.push_back({index, row});
}

bool Cursor::ChangedColumn(size_t column) const {
  for (uint32_t k = 0; k < changedCount_; ++k)
    if (columns_[changed_[k]] == column) return true;
  return false;
}

void Cursor::Hold(int index, uint32_t row, const RowValues& values) {
  const uint32_t block = blocks_[row];
  if (blockMark_[block] != round_) {
    blockMark_[block] = round_;
    ++heldBlocks_;
  }
  const auto firstPatch = static_cast<uint32_t>(held_.patches.size());
  const uint32_t* const changed = changed_.data();
  const uint32_t count = changedCount_;
  for (uint32_t k = 0; k < count; ++k) {
    const uint32_t j = changed[k];
    const Capture c = captures_[j];
    const size_t at = held_.bytes.size();
    held_.patches.push_back({c.inRecord, c.length, static_cast<uint32_t>(at), j});
    PutAlpha(held_.bytes.Append(c.length), c.length, values[j]);
  }
  // Each member stored in place: a row put together on the stack and copied
  // in was read back wider than it was written, which stalls the store.
  HeldRows::Row& held = held_.rows.emplace_back();
  held.offset = offsets_[row];
  held.block = block;
  held.firstPatch = firstPatch;
  held.patchCount = count;
  HeldAt& heldAt = heldAt_.emplace_back();
  heldAt.index = index;
  heldAt.row = row;
}

void Cursor::Flush() { FlushHeld(-1); }

void Cursor::DropHeld() {
  held_.clear();
  heldAt_.clear();
  ++round_;
  heldBlocks_ = 0;
}

void Cursor::FlushHeld(int current) {
  if (held_.empty()) return;
  FlushOutcome outcome;
  try {
    outcome = WriteHeldRows(
        fd_, path_, header_, held_,
        [&](size_t r, const uint8_t* record) { return StillPresented(heldAt_[r].row, record); },
        watch_->MayHaveMoved());
  } catch (...) {
    // Nothing was written: the rows stay as stored, and are handed over anew.
    DropHeld();
    throw;
  }
  // The written rows' presented values become the written ones: every
  // captured copy of a written column takes the new bytes.
  for (size_t r = 0; r < outcome.written; ++r) {
    const HeldRows::Row& held = held_.rows[r];
    uint8_t* arena = arena_.data() + static_cast<size_t>(heldAt_[r].row) * stride_;
    for (uint32_t p = held.firstPatch; p < held.firstPatch + held.patchCount; ++p) {
      const HeldPatch& patch = held_.patches[p];
      written_ = true;
      if (!columnTwice_) {
        // Requested field j is captured column j.
        CopyShort(arena + captures_[patch.field].inArena, held_.bytes.data() + patch.bytesAt,
                  patch.length);
        continue;
      }
      for (const Capture& c : captures_)
        if (c.inRecord == patch.inRecord)
          std::memcpy(arena + c.inArena, held_.bytes.data() + patch.bytesAt, patch.length);
    }
  }
  const int failedIndex = outcome.failure ? heldAt_[outcome.written].index : -1;
  if (outcome.failure && !outcome.storedRecord.empty()) {
    // Found changed: from now on the row shows what is stored, so the next
    // run carries on from it without overwriting the other user's values.
    uint8_t* arena = arena_.data() + static_cast<size_t>(heldAt_[outcome.written].row) * stride_;
    for (const Capture& c : captures_)
      std::memcpy(arena + c.inArena, outcome.storedRecord.data() + c.inRecord, c.length);
  }
  DropHeld();
  if (!outcome.failure) return;
  EDBEngineError error = *outcome.failure;
  if (failedIndex != current) error.AtRow(failedIndex);
  throw error;
}

}  // namespace platform::data::paradox
