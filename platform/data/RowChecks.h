#pragma once
// The checks of a cursor call's arguments, with the texts every back-end gives.

#include <cstddef>

namespace platform::data {

[[noreturn]] void ThrowRowOutside(int index, int rowCount);
[[noreturn]] void ThrowValueCount(size_t given, size_t presented);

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

}  // namespace platform::data
