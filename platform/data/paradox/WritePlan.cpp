/*
 * Encodes text values into fixed-width column bytes and plans the patches for one record.
 * PlanWrite checks the row's shape, then takes each column through EncodeAlpha, which tests the
 * length before AppendAlpha lays out the bytes. Errors are thrown, so the caller gets a full plan
 * or none.
 */
#include "platform/data/paradox/WritePlan.h"

#include <cstring>

#include "platform/data/Errors.h"
#include "platform/data/paradox/SameBytes.h"

namespace platform::data::paradox {

// No value passes at any column length, as it is stored as zeros.
void CheckAlphaFits(const FieldInfo& field, const FieldValue& value) {
  if (value && value->size() > field.length)
    throw EDBEngineError(ErrorCategory::ValueTooLong,
                         ValueTooLongText(field.name, value->size(), field.length));
}

// Needs CheckAlphaFits first: PutAlpha copies the whole text without comparing it with the
// column's length. The pointer is taken after the resize, which may move the string's buffer.
void AppendAlpha(const FieldInfo& field, const FieldValue& value, std::string& out) {
  const size_t at = out.size();
  out.resize(at + field.length);
  PutAlpha(reinterpret_cast<uint8_t*>(out.data()) + at, field.length, value);
}

std::string EncodeAlpha(const FieldInfo& field, const FieldValue& value) {
  CheckAlphaFits(field, value);
  std::string bytes;
  bytes.reserve(field.length);
  AppendAlpha(field, value, bytes);
  return bytes;
}

FieldValue DecodeAlpha(const uint8_t* bytes, size_t length) {
  FieldValue value;
  DecodeAlphaInto(bytes, length, value);
  return value;
}

std::vector<Patch> PlanWrite(const TableHeader& header, uint64_t recordOffset,
                             const std::vector<size_t>& columns, const RowValues& presented,
                             const RowValues& values) {
  if (columns.size() != values.size() || presented.size() != values.size())
    throw EDBEngineError(ErrorCategory::General, "Row has " + std::to_string(values.size()) +
                                                     " values for " + std::to_string(columns.size()) +
                                                     " fields");
  std::vector<Patch> patches;
  for (size_t j = 0; j < columns.size(); ++j) {
    if (columns[j] >= header.fields.size())
      throw EDBEngineError(ErrorCategory::General, "No column " + std::to_string(columns[j]));
    const FieldInfo& field = header.fields[columns[j]];
    // Applies to unchanged values as well, so naming a column of another type fails the whole
    // plan.
    if (field.type != kAlpha)
      throw EDBEngineError(ErrorCategory::TypeMismatch,
                           TypeMismatchText(field.name, "String", FieldTypeName(field.type)));
    // Encoded before the comparison so that an unchanged value is length-checked too. For a record
    // at 2054 and a field at offset 10, a changed value becomes a patch at 2064 as long as the
    // column.
    std::string bytes = EncodeAlpha(field, values[j]);
    if (values[j] != presented[j]) patches.push_back({recordOffset + field.offset, std::move(bytes)});
  }
  return patches;
}

}  // namespace platform::data::paradox
