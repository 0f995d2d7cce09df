#pragma once
// The checks of a cursor call's arguments, with the texts every back-end gives.

#include <cstddef>

namespace platform::data {

[[noreturn]] void ThrowRowOutside(int index, int rowCount);
[[noreturn]] void ThrowValueCount(size_t given, size_t presented);
[[noreturn]] void ThrowFieldOutside(size_t field, size_t presented);

// Throws EDBEngineError General unless 0 <= index < rowCount:
// "Row 99 is outside the table (rows 0 to 98)". Inline: asked a few times a row.
inline void CheckRowIndex(int index, int rowCount) {
  if (index < 0 || index >= rowCount) ThrowRowOutside(index, rowCount);
}
// Throws EDBEngineError General unless a row of `given` values fits the
// cursor's `presented` fields.
inline void CheckValueCount(size_t given, size_t presented) {
  if (given != presented) ThrowValueCount(given, presented);
}
// Throws EDBEngineError General unless field < presented:
// "Field 3 is outside the row (fields 0 to 2)".
inline void CheckFieldIndex(size_t field, size_t presented) {
  if (field >= presented) ThrowFieldOutside(field, presented);
}

}  // namespace platform::data
