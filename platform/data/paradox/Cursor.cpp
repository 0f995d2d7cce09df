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
#include "platform/data/paradox/Table.h"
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
                                     const CursorRequest& request) {
  std::unique_ptr<Cursor> cursor(new Cursor());
  Cursor& c = *cursor;
  std::optional<size_t> keyCapture;  // which captured column orders the rows
  c.path_ = path;
  c.fd_ = OpenTableFile(path, c.readOnlyReason_);
  if (c.readOnlyReason_.empty() && access(dir.c_str(), W_OK) != 0)
    c.readOnlyReason_ = "Table " + path + " is in a read-only directory " + dir;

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
      c.capturedAt_.push_back(static_cast<uint32_t>(c.stride_));
      c.stride_ += h.fields[column].length;
    }
    c.indexes_ = FindIndexes(dir, std::filesystem::path(path).filename().string(), h);

    // Room for what the header says, no more than the blocks can hold.
    const uint64_t perBlock = (h.blockSize - 6) / h.recordSize;
    const uint64_t expected = std::min<uint64_t>(h.recordCount, perBlock * h.fileBlocks);
    c.offsets_.reserve(expected);
    c.arena_.reserve(expected * c.stride_);

    ForEachRecord(source, h, [&](uint64_t offset, const uint8_t* record) {
      if (filterColumn) {
        const FieldInfo& f = h.fields[*filterColumn];
        const bool isNull = AllZero(record + f.offset, f.length);
        if (isNull != (request.filter.kind == FilterKind::IsNull)) return;
      }
      if (c.offsets_.size() >= static_cast<size_t>(INT_MAX))
        throw FormatError(FormatError::Kind::Damaged, "more rows than a cursor can hold");
      for (size_t column : c.captured_) {
        const FieldInfo& f = h.fields[column];
        c.arena_.insert(c.arena_.end(), record + f.offset, record + f.offset + f.length);
      }
      c.offsets_.push_back(offset);
    });
  } catch (const FormatError& e) {
    ThrowFormatError(path, e);
  } catch (const std::system_error& e) {
    ThrowSystemError(ErrorCategory::General, "Couldn't read table", path, e.code().value());
  }

  c.order_.resize(c.offsets_.size());
  std::iota(c.order_.begin(), c.order_.end(), 0u);
  if (keyCapture) {
    const uint32_t at = c.capturedAt_[*keyCapture];
    const size_t length = c.header_.fields[c.captured_[*keyCapture]].length;
    const uint8_t* arena = c.arena_.data();
    const size_t stride = c.stride_;
    std::stable_sort(c.order_.begin(), c.order_.end(), [&](uint32_t a, uint32_t b) {
      return std::memcmp(arena + a * stride + at, arena + b * stride + at, length) < 0;
    });
  }
  return cursor;
}

Cursor::~Cursor() {
  if (fd_ < 0) return;
  Release();
  if (written_) fdatasync(fd_);
  close(fd_);
}

uint32_t Cursor::RowId(int index) const {
  CheckRowIndex(index, static_cast<int>(order_.size()));
  return order_[static_cast<size_t>(index)];
}

const uint8_t* Cursor::Captured(uint32_t row, size_t capture) const {
  return arena_.data() + static_cast<size_t>(row) * stride_ + capturedAt_[capture];
}

RowValues Cursor::ReadRow(int index) const {
  const uint32_t row = RowId(index);
  RowValues values;
  values.reserve(columns_.size());
  for (size_t j = 0; j < columns_.size(); ++j)
    values.push_back(DecodeAlpha(Captured(row, j), header_.fields[columns_[j]].length));
  return values;
}

std::string Cursor::Encoding() const {
  return header_.codePage != 0 ? "CP" + std::to_string(header_.codePage) : "CP1252";
}

void Cursor::CheckWritable() const {
  if (!readOnlyReason_.empty()) throw EDBEngineError(ErrorCategory::ReadOnly, readOnlyReason_);
}

bool Cursor::StillPresented(uint32_t row, std::vector<uint8_t>& image) const {
  image.assign(header_.recordSize, 0);
  size_t done = 0;
  while (done < image.size()) {
    const ssize_t got = pread(fd_, image.data() + done, image.size() - done,
                              static_cast<off_t>(offsets_[row] + done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) ThrowSystemError(ErrorCategory::General, "Couldn't read table", path_, errno);
    if (got == 0) return false;  // cut short since it was opened
    done += static_cast<size_t>(got);
  }
  for (size_t k = 0; k < captured_.size(); ++k) {
    const FieldInfo& f = header_.fields[captured_[k]];
    if (std::memcmp(image.data() + f.offset, Captured(row, k), f.length) != 0) return false;
  }
  return true;
}

void Cursor::LockRow(int index) {
  const uint32_t row = RowId(index);
  if (locked_ == index) return;
  Release();
  CheckWritable();
  int error = 0;
  switch (LockRecord(fd_, offsets_[row], error)) {
    case LockResult::Taken: break;
    case LockResult::HeldByOther: throw EDBEngineError(ErrorCategory::RecordLocked, kRecordLocked);
    case LockResult::Failed: ThrowSystemError(ErrorCategory::General, "Couldn't lock a record of", path_, error);
  }
  // The record is read once, in WriteRow, just before its bytes are written:
  // that one check under the lock covers a change made before Edit and one made
  // since by a writer that ignores our locks.
  locked_ = index;
}

void Cursor::Release() noexcept {
  if (locked_ < 0) return;
  UnlockRecord(fd_, offsets_[order_[static_cast<size_t>(locked_)]]);
  locked_ = -1;
}

void Cursor::UnlockRow(int) noexcept { Release(); }

void Cursor::CheckIndexes(const RowValues& presented, const RowValues& values) const {
  for (size_t j = 0; j < columns_.size() && j < values.size(); ++j) {
    if (values[j] == presented[j]) continue;
    for (const IndexCover& index : indexes_)
      if (index.covers[columns_[j]])
        throw EDBEngineError(ErrorCategory::Unsupported,
                             "Table " + path_ + ": field '" + names_[j] + "' is part of " +
                                 index.what + ", which this engine can't keep up to date; "
                                 "the record was not written");
  }
}

namespace {

// Writes all of [data, data + size) at `offset`; returns 0 or errno, with
// `done` the bytes that did reach the file.
int WriteAll(int fd, const char* data, size_t size, uint64_t offset, size_t& done) {
  done = 0;
  while (done < size) {
    const ssize_t put = pwrite(fd, data + done, size - done, static_cast<off_t>(offset + done));
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return errno;
    if (put == 0) return EIO;
    done += static_cast<size_t>(put);
  }
  return 0;
}

}  // namespace

void Cursor::Apply(const std::vector<Patch>& patches, uint64_t recordOffset,
                   const std::vector<uint8_t>& image) {
  if (patches.empty()) return;
  // One write per record: the span from the first changed byte to the last, the
  // bytes between as just read under the record's lock. A process killed between
  // two writes would leave the record half old, half new.
  uint64_t first = patches[0].offset, last = first;
  for (const Patch& p : patches) {
    first = std::min(first, p.offset);
    last = std::max(last, p.offset + p.bytes.size());
  }
  const size_t from = static_cast<size_t>(first - recordOffset);
  const std::string old(reinterpret_cast<const char*>(image.data() + from),
                        static_cast<size_t>(last - first));
  std::string span = old;
  for (const Patch& p : patches) span.replace(static_cast<size_t>(p.offset - first), p.bytes.size(), p.bytes);
  written_ = true;
  size_t done = 0;
  const int error = WriteAll(fd_, span.data(), span.size(), first, done);
  if (error == 0) return;
  // Put back the old bytes of what did reach the file.
  size_t put = 0;
  const bool restored = WriteAll(fd_, old.data(), done, first, put) == 0;
  ThrowSystemError(ErrorCategory::General, "Couldn't write to table", path_, error,
                   restored ? "the record keeps its stored values"
                            : "restoring the record's old bytes failed too; check the table");
}

void Cursor::WriteRow(int index, const RowValues& values) {
  const uint32_t row = RowId(index);
  CheckValueCount(values.size(), columns_.size());
  std::vector<uint8_t> image;
  if (locked_ != index) LockRow(index);
  try {
    const RowValues presented = ReadRow(index);
    CheckIndexes(presented, values);
    const std::vector<Patch> patches =
        PlanWrite(header_, offsets_[row], columns_, presented, values);
    // Checked even when nothing is to be written, so a row changed by someone
    // else is always reported.
    if (!StillPresented(row, image)) {
      // From now on the cursor presents what is stored.
      for (size_t k = 0; k < captured_.size(); ++k) {
        const FieldInfo& f = header_.fields[captured_[k]];
        std::memcpy(arena_.data() + static_cast<size_t>(row) * stride_ + capturedAt_[k],
                    image.data() + f.offset, f.length);
      }
      throw EDBEngineError(ErrorCategory::RecordChanged, kRecordChanged);
    }
    Apply(patches, offsets_[row], image);
    for (const Patch& patch : patches) {
      // Every captured copy of a written column takes the new bytes.
      for (size_t k = 0; k < captured_.size(); ++k) {
        const FieldInfo& f = header_.fields[captured_[k]];
        if (offsets_[row] + f.offset == patch.offset)
          std::memcpy(arena_.data() + static_cast<size_t>(row) * stride_ + capturedAt_[k],
                      patch.bytes.data(), f.length);
      }
    }
  } catch (...) {
    Release();
    throw;
  }
  Release();
}

}  // namespace platform::data::paradox
