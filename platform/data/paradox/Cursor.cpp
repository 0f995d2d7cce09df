#include "platform/data/paradox/Cursor.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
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
#include "platform/data/paradox/TableReader.h"
#include "platform/data/paradox/AlphaText.h"
#include "platform/data/paradox/ShortBytes.h"

namespace platform::data::paradox {

namespace {

size_t FindColumn(const TableHeader& header, const std::string& name, const std::string& table) {
  const FieldInfo& field = ColumnByName(
      header.fields, name, [](const FieldInfo& f) -> const std::string& { return f.name; }, table);
  return static_cast<size_t>(&field - header.fields.data());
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

// An Alpha value ends at its first NUL, so one starting there holds none;
// a value of another type holds none when all its bytes are zero.
bool HoldsNone(const FieldInfo& field, const uint8_t* record) {
  if (field.type == kAlpha) return record[field.offset] == 0;
  for (size_t i = 0; i < field.length; ++i)
    if (record[field.offset + i] != 0) return false;
  return true;
}

}  // namespace

std::unique_ptr<Cursor> Cursor::Open(const std::string& dir, const std::string& path,
                                     const CursorRequest& request, HoldLimits limits) {
  std::unique_ptr<Cursor> cursor(new Cursor());
  Cursor& c = *cursor;
  c.OpenFile(dir, path);
  Layout layout;
  try {
    const FileSource source(c.fd_);
    c.header_ = ReadHeader(source);
    layout = c.Describe(dir, request);
    c.CaptureRows(source, request.filter, layout.filterColumn);
  } catch (const FormatError& e) {
    ThrowFormatError(path, e);
  } catch (const std::system_error& e) {
    ThrowSystemError(ErrorCategory::General, "Couldn't read table", path, e.code().value());
  }
  c.PrepareWrites(request.batchWrites, limits);
  if (layout.keyCapture) {
    const size_t key = *layout.keyCapture;
    c.order_ = OrderByKey(c.arena_.data() + c.captures_[key].inArena, c.stride_, c.captures_[key].length,
                          c.offsets_.size());
  } else {
    c.order_.resize(c.offsets_.size());
    std::iota(c.order_.begin(), c.order_.end(), 0u);
  }
  c.FitHoldToOrder();
  return cursor;
}

void Cursor::OpenFile(const std::string& dir, const std::string& path) {
  path_ = path;
  fd_ = OpenTableFile(path, readOnlyReason_);
  if (readOnlyReason_.empty() && access(dir.c_str(), W_OK) != 0)
    readOnlyReason_ = "Table " + path + " is in a read-only directory " + dir;
  watch_ = std::make_unique<PathWatch>(dir, path, fd_);
}

Cursor::Layout Cursor::Describe(const std::string& dir, const CursorRequest& request) {
  const TableHeader& h = header_;
  Layout layout;
  for (const std::string& name : request.fieldNames) {
    const size_t column = FindColumn(h, name, request.tableName);
    if (h.fields[column].type != kAlpha)
      throw EDBEngineError(ErrorCategory::TypeMismatch,
                           TypeMismatchText(name, "String", FieldTypeName(h.fields[column].type)));
    names_.push_back(name);
    columns_.push_back(column);
  }
  captured_ = columns_;
  if (!request.indexFieldName.empty()) {
    const size_t column = FindColumn(h, request.indexFieldName, request.tableName);
    const auto it = std::find(captured_.begin(), captured_.end(), column);
    layout.keyCapture = static_cast<size_t>(it - captured_.begin());
    if (it == captured_.end()) captured_.push_back(column);
  }
  if (request.filter.kind != FilterKind::None)
    layout.filterColumn = FindColumn(h, request.filter.fieldName, request.tableName);
  for (size_t column : captured_) {
    const FieldInfo& f = h.fields[column];
    captures_.push_back({f.offset, static_cast<uint32_t>(stride_), f.length});
    stride_ += f.length;
  }
  for (size_t j = 0; j < columns_.size(); ++j) {
    const Capture& c = captures_[j];
    if (c.length == 0) continue;
    wholeFrom_ = wholeFrom_ < wholeTo_ ? std::min(wholeFrom_, c.inRecord) : c.inRecord;
    wholeTo_ = std::max(wholeTo_, c.inRecord + c.length);
  }
  indexes_ = FindIndexes(dir, std::filesystem::path(path_).filename().string(), h);

  // Captured columns next to each other both in the record and in the
  // arena are copied and compared as one span (CGC and Tipo here). In arena
  // order, the spans cover a row's arena bytes one after another.
  for (const Capture& k : captures_) {
    if (k.length == 0) continue;
    Capture* last = spans_.empty() ? nullptr : &spans_.back();
    if (last != nullptr && last->inRecord + last->length == k.inRecord &&
        last->inArena + last->length == k.inArena)
      last->length += k.length;
    else
      spans_.push_back(k);
  }
  return layout;
}

void Cursor::CaptureRows(const ByteSource& source, const RowFilter& filter,
                         std::optional<size_t> filterColumn) {
  const TableHeader& h = header_;
  // Room for what the header says, no more than the blocks can hold.
  const uint64_t perBlock = (h.blockSize - 6) / h.recordSize;
  const uint64_t expected = std::min<uint64_t>(h.recordCount, perBlock * h.fileBlocks);
  offsets_.reserve(expected);
  blocks_.reserve(expected);
  arena_.reserve(expected * stride_);
  const FieldInfo* const filtered = filterColumn ? &h.fields[*filterColumn] : nullptr;
  const bool wantNull = filter.kind == FilterKind::IsNull;
  ForEachBlock(source, h, [&](uint64_t blockOffset, const uint8_t* bytes, size_t records) {
    const auto block = static_cast<uint16_t>(BlockOf(h, blockOffset));
    // Room for the block's rows, cut back to those kept at its end.
    size_t kept = offsets_.size();
    arena_.resize((kept + records) * stride_);
    for (size_t r = 0; r < records; ++r) {
      const size_t in = 6 + r * h.recordSize;
      const uint8_t* const record = bytes + in;
      if (filtered != nullptr && HoldsNone(*filtered, record) != wantNull) continue;
      // In arena order, the spans make up a row's arena bytes.
      uint8_t* const row = arena_.data() + kept * stride_;
      for (const Capture& span : spans_) CopyShort(row + span.inArena, record + span.inRecord, span.length);
      offsets_.push_back(static_cast<uint32_t>(blockOffset + in));
      blocks_.push_back(block);
      ++kept;
    }
    arena_.resize(kept * stride_);
    if (offsets_.size() > static_cast<size_t>(INT_MAX))
      throw FormatError(FormatError::Kind::Damaged, "more rows than a cursor can hold");
  });
}

void Cursor::PrepareWrites(bool batch, HoldLimits limits) {
  batch_ = batch;
  limits_ = limits;
  for (size_t j = 0; j < columns_.size(); ++j) {
    refusals_.push_back(IndexRefusal(j));
    anyRefusal_ = anyRefusal_ || !refusals_.back().empty();
  }
  changed_.assign(columns_.size(), 0);
  blockMark_.assign(static_cast<size_t>(header_.fileBlocks) + 1, 0);
  if (!batch_) {
    // Every row is written back whole: the span of its presented fields.
    held_.wholeFrom = wholeFrom_;
    held_.wholeTo = wholeTo_;
  }
  ReserveHeld(batch_ ? limits.rows : 1);
}

void Cursor::ReserveHeld(size_t rows) {
  held_.patches.reserve(rows * columns_.size());
  held_.bytes.reserve(rows * stride_);
  held_.rows.reserve(rows);
  heldAt_.reserve(rows);
}

void Cursor::FitHoldToOrder() {
  if (!batch_) return;
  bool inFileOrder = true;
  for (size_t i = 1; i < order_.size() && inFileOrder; ++i)
    inFileOrder = offsets_[order_[i - 1]] < offsets_[order_[i]];
  if (inFileOrder) return;
  limits_.rows = limits_.scatteredRows;
  limits_.blocks = SIZE_MAX;
  ReserveHeld(limits_.rows);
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

ValueView Cursor::Value(int index, size_t field) const {
  const uint32_t row = RowId(index);
  CheckFieldIndex(field, columns_.size());
  // Requested field j is captured column j. The arena keeps the presented
  // bytes until the row is written out.
  const uint8_t* const bytes = Captured(row, field);
  const size_t text = TextLength(bytes, captures_[field].length);
  if (text == 0) return std::nullopt;
  return std::string_view(reinterpret_cast<const char*>(bytes), text);
}

std::string Cursor::Encoding() const {
  return header_.codePage != 0 ? "CP" + std::to_string(header_.codePage) : "CP1252";
}

void Cursor::CheckWritable() const {
  if (!readOnlyReason_.empty()) throw EDBEngineError(ErrorCategory::ReadOnly, readOnlyReason_);
}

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

void Cursor::PutPresented(uint32_t row, uint8_t* record) const {
  const uint8_t* const arena = arena_.data() + static_cast<size_t>(row) * stride_;
  for (const Capture& c : spans_) CopyShort(record + c.inRecord, arena + c.inArena, c.length);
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

void Cursor::MarkChanged(uint32_t row, const ChangedFields& changes) {
  const uint8_t* const arena = arena_.data() + static_cast<size_t>(row) * stride_;
  uint32_t count = 0;
  for (size_t j = 0; j < columns_.size(); ++j) {
    // A field not assigned holds its presented value.
    const Capture& c = captures_[j];
    if (changes.Assigned(j) && !HoldsAlpha(arena + c.inArena, c.length, changes.Value(j)))
      changed_[count++] = static_cast<uint32_t>(j);
  }
  changedCount_ = count;
  // Every value is checked before the row is held: an index over a changed
  // field first, then the sizes.
  for (uint32_t k = 0; k < count && anyRefusal_; ++k)
    if (!refusals_[changed_[k]].empty())
      throw EDBEngineError(ErrorCategory::Unsupported, refusals_[changed_[k]] + "; the record was not written");
  for (uint32_t k = 0; k < count; ++k)
    CheckAlphaFits(header_.fields[columns_[changed_[k]]], changes.Value(changed_[k]));
}

void Cursor::WriteRow(int index, const ChangedFields& changes) {
  const uint32_t row = RowId(index);
  // Rows go out in cursor order: a row handed over again, or out of order,
  // waits for the ones before it, and is then compared with what they wrote.
  if (!heldAt_.empty() && index <= heldAt_.back().index) FlushHeld(index);
  try {
    CheckWritable();
    CheckValueCount(changes.FieldCount(), columns_.size());
    MarkChanged(row, changes);
  } catch (...) {
    // The rows handed over before this one are written first; an error of
    // theirs comes first.
    FlushHeld(index);
    throw;
  }
  if (!batch_) {
    // Written back at once, whole, changed or not: every presented field is
    // written, the changed ones with their new values, the others as read
    // under the lock, where the check finds them as presented (the span
    // set at open).
    Hold(index, row, changes);
    FlushHeld(index);
    return;
  }
  if (limits_.blocks == SIZE_MAX) {
    // Rows out of file order are read from random places of the arena and
    // the offsets: what a row a few ahead needs is asked for now.
    const size_t ahead = static_cast<size_t>(index) + 8;
    if (ahead < order_.size()) {
      __builtin_prefetch(arena_.data() + static_cast<size_t>(order_[ahead]) * stride_);
      __builtin_prefetch(&offsets_[order_[ahead]]);
    }
  }
  if (changedCount_ == 0) return;  // nothing to write: neither locked nor checked
  // Blocks are counted only where they bound the hold: a row's block is one
  // more look-up at a random place when the rows are out of file order.
  const bool newBlock = limits_.blocks != SIZE_MAX && blockMark_[blocks_[row]] != round_;
  if (held_.rows.size() >= limits_.rows || (newBlock && heldBlocks_ >= limits_.blocks))
    FlushHeld(index);
  Hold(index, row, changes);
}

void Cursor::Hold(int index, uint32_t row, const ChangedFields& changes) {
  if (limits_.blocks != SIZE_MAX && blockMark_[blocks_[row]] != round_) {
    blockMark_[blocks_[row]] = round_;
    ++heldBlocks_;
  }
  const auto firstPatch = static_cast<uint32_t>(held_.patches.size());
  // One resize for the row's new bytes: each patch's are put whole.
  size_t at = held_.bytes.size();
  size_t length = 0;
  for (uint32_t k = 0; k < changedCount_; ++k) length += captures_[changed_[k]].length;
  held_.bytes.resize(at + length);
  for (uint32_t k = 0; k < changedCount_; ++k) {
    const uint32_t j = changed_[k];
    const Capture& c = captures_[j];
    held_.patches.push_back(
        {static_cast<uint32_t>(at), static_cast<uint16_t>(c.inRecord), static_cast<uint16_t>(c.length)});
    PutAlpha(held_.bytes.data() + at, c.length, changes.Value(j));
    at += c.length;
  }
  held_.rows.push_back({offsets_[row], firstPatch});
  heldAt_.push_back({index, row});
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
        [this](size_t r, const uint8_t* record) { return StillPresented(heldAt_[r].row, record); },
        [this](size_t r, uint8_t* record) { PutPresented(heldAt_[r].row, record); },
        watch_->MayHaveMoved(), limits_.windowBlocks);
  } catch (...) {
    // Nothing was written: the rows stay as stored, and are handed over anew.
    DropHeld();
    throw;
  }
  // The written rows' presented values become the written ones: every
  // captured copy of a written column takes the new bytes.
  for (size_t r = 0; r < outcome.written; ++r) {
    uint8_t* arena = arena_.data() + static_cast<size_t>(heldAt_[r].row) * stride_;
    for (size_t p = held_.rows[r].firstPatch; p < held_.PatchEnd(r); ++p) {
      const HeldPatch& patch = held_.patches[p];
      written_ = true;
      for (const Capture& c : captures_)
        if (c.inRecord == patch.inRecord && c.length == patch.length)
          CopyShort(arena + c.inArena, held_.bytes.data() + patch.bytesAt, patch.length);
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
