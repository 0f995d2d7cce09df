/*
 * Builds the message texts for failures that back-ends share; nothing is thrown here, the caller
 * puts the text into the error it raises.
 */
#include "platform/data/Errors.h"

namespace platform::data {

std::string TypeMismatchText(const std::string& field, const std::string& expecting,
                             const std::string& actual) {
  return "Type mismatch for field '" + field + "', expecting: " + expecting + " actual: " + actual;
}

std::string FieldNotFoundText(const std::string& field) { return "Field '" + field + "' not found"; }

std::string ValueTooLongText(const std::string& field, size_t length, size_t columnSize) {
  return "Value too long for field '" + field + "': " + std::to_string(length) +
         " characters, the column holds " + std::to_string(columnSize);
}

// Doing "reading" with detail "reset" gives "Lost the connection to the database server
// (reading)", then "reset" on a second line.
std::string ConnectionLostText(const std::string& doing, const std::string& detail) {
  return WithDetail(std::string(kConnectionLost) + " (" + doing + ")", detail);
}

std::string WithDetail(const std::string& words, const std::string& detail) {
  // Without a detail the newline is left out too.
  if (detail.empty()) return words;
  return words + "\n" + detail;
}

}  // namespace platform::data
