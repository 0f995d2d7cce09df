#include "platform/data/paradox/WritePlan.h"

#include <cstring>

#include "platform/data/Errors.h"

namespace platform::data::paradox {

std::string EncodeAlpha(const FieldInfo& field, const FieldValue& value) {
  std::string bytes(field.length, '\0');
  if (!value) return bytes;
  if (value->size() > field.length)
    throw EDBEngineError(ErrorCategory::ValueTooLong,
                         ValueTooLongText(field.name, value->size(), field.length));
  std::memcpy(bytes.data(), value->data(), value->size());
  return bytes;
}

FieldValue DecodeAlpha(const uint8_t* bytes, size_t length) {
  const void* nul = std::memchr(bytes, 0, length);
  const size_t text = nul ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - bytes) : length;
  // A value ends at its first NUL: one that starts there holds none, whatever
  // bytes follow.
  if (text == 0) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(bytes), text);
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
    if (field.type != kAlpha)
      throw EDBEngineError(ErrorCategory::TypeMismatch,
                           TypeMismatchText(field.name, "String", FieldTypeName(field.type)));
    std::string bytes = EncodeAlpha(field, values[j]);
    if (values[j] != presented[j]) patches.push_back({recordOffset + field.offset, std::move(bytes)});
  }
  return patches;
}

}  // namespace platform::data::paradox
