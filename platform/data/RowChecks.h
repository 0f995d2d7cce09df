#pragma once
// The checks of a cursor call's arguments, with the texts every back-end gives.

#include <cstddef>

namespace platform::data {

// Throws EDBEngineError General unless 0 <= index < rowCount:
// "Row 99 is outside the table (rows 0 to 98)".
void CheckRowIndex(int index, int rowCount);
// Throws EDBEngineError General unless a row of `given` values fits the
// cursor's `presented` fields.
void CheckValueCount(size_t given, size_t presented);

}  // namespace platform::data
