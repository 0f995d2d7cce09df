/*
 * Decodes an Alpha column's stored bytes into an optional string, and raises the error
 * CheckAlphaFits reports for oversized values.
 */
#include "platform/data/paradox/AlphaText.h"

#include <cstring>

#include "platform/data/Errors.h"

namespace platform::data::paradox {

FieldValue DecodeAlpha(const uint8_t* bytes, size_t length) {
  const size_t text = TextLength(bytes, length);
  // A zero length also ends here, so HoldsAlpha can rely on decoded text never being empty.
  if (text == 0) return std::nullopt;
  // Bytes 41 42 00 43 give "AB": whatever follows the first NUL is dropped.
  return std::string(reinterpret_cast<const char*>(bytes), text);
}

void ThrowAlphaTooLong(const FieldInfo& field, size_t size) {
  throw EDBEngineError(ErrorCategory::ValueTooLong, ValueTooLongText(field.name, size, field.length));
}

}  // namespace platform::data::paradox
