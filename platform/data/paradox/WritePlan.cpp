#include "platform/data/paradox/WritePlan.h"

#include <bit>
#include <cstring>

#include "platform/data/Errors.h"
#include "platform/data/paradox/SameBytes.h"

namespace platform::data::paradox {

namespace {

// The text's length: up to the first NUL. Columns are short: an inline loop
// costs less than a call, and it looks at 8 bytes a step.
size_t TextLength(const uint8_t* bytes, size_t length) {
  size_t n = 0;
  if constexpr (std::endian::native == std::endian::little) {
    for (; n + 8 <= length; n += 8) {
      uint64_t word;
      std::memcpy(&word, bytes + n, 8);
      // The lowest set bit marks the first NUL byte (higher ones may be false).
      const uint64_t nul = (word - 0x0101010101010101u) & ~word & 0x8080808080808080u;
      if (nul != 0) return n + static_cast<size_t>(std::countr_zero(nul) / 8);
    }
  }
  while (n < length && bytes[n] != 0) ++n;
  return n;
}

}  // namespace

void CheckAlphaFits(const FieldInfo& field, const FieldValue& value) {
  if (value && value->size() > field.length)
    throw EDBEngineError(ErrorCategory::ValueTooLong,
                         ValueTooLongText(field.name, value->size(), field.length));
}

void AppendAlpha(const FieldInfo& field, const FieldValue& value, std::string& out) {
  const size_t text = value ? value->size() : 0;
  if (text != 0) out.append(*value);
  out.append(field.length - text, '\0');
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

void DecodeAlphaInto(const uint8_t* bytes, size_t length, FieldValue& value) {
  const size_t text = TextLength(bytes, length);
  // A value ends at its first NUL: one that starts there holds none, whatever
  // bytes follow.
  if (text == 0) {
    value.reset();
    return;
  }
  const char* chars = reinterpret_cast<const char*>(bytes);
  if (value) value->assign(chars, text);
  else value.emplace(chars, text);
}

bool HoldsAlpha(const uint8_t* bytes, size_t length, const FieldValue& value) {
  const size_t text = TextLength(bytes, length);
  if (!value) return text == 0;
  // Decoded bytes are never an empty text.
  return text != 0 && text == value->size() && SameBytes(bytes, reinterpret_cast<const uint8_t*>(value->data()), text);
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
