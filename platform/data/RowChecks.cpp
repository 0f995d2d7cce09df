/*
 * Builds the error texts for the inline checks in the header, kept out of line so that a passing
 * check costs little more than its comparison.
 */
#include "platform/data/RowChecks.h"

#include <string>

#include "platform/data/Errors.h"

namespace platform::data {

void ThrowRowOutside(int index, int rowCount) {
  // Without its own case an empty table would read "rows 0 to -1".
  const std::string range =
      rowCount == 0 ? "it has no rows" : "rows 0 to " + std::to_string(rowCount - 1);
  throw EDBEngineError(ErrorCategory::General,
                       "Row " + std::to_string(index) + " is outside the table (" + range + ")");
}

void ThrowValueCount(size_t given, size_t presented) {
  throw EDBEngineError(ErrorCategory::General,
                       "Wrong number of values for a row: " + std::to_string(given) + " given, " +
                           std::to_string(presented) + " fields presented");
}

void ThrowFieldOutside(size_t field, size_t presented) {
  // The zero case matters more here: presented is unsigned, so 0 - 1 would wrap to a huge number.
  const std::string range =
      presented == 0 ? "it has no fields" : "fields 0 to " + std::to_string(presented - 1);
  throw EDBEngineError(ErrorCategory::General,
                       "Field " + std::to_string(field) + " is outside the row (" + range + ")");
}

}  // namespace platform::data
