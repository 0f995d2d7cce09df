#include "platform/data/paradox/AlphaText.h"

#include <cstring>

#include "platform/data/Errors.h"

namespace platform::data::paradox {

FieldValue DecodeAlpha(const uint8_t* bytes, size_t length) {
  const size_t text = TextLength(bytes, length);
  if (text == 0) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(bytes), text);
}

bool HoldsAlpha(const uint8_t* bytes, size_t length, const FieldValue& value) {
  const size_t text = TextLength(bytes, length);
  if (!value) return text == 0;
  // Decoded bytes are never an empty text.
  return text != 0 && text == value->size() && std::memcmp(bytes, value->data(), text) == 0;
}

void CheckAlphaFits(const FieldInfo& field, const FieldValue& value) {
  if (value && value->size() > field.length)
    throw EDBEngineError(ErrorCategory::ValueTooLong,
                         ValueTooLongText(field.name, value->size(), field.length));
}

void PutAlpha(uint8_t* to, size_t length, const FieldValue& value) {
  const size_t text = value ? value->size() : 0;
  if (text != 0) std::memcpy(to, value->data(), text);
  std::memset(to + text, 0, length - text);
}

}  // namespace platform::data::paradox
