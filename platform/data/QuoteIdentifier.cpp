/*
 * Copies the name character by character, adding an extra quote before each one found inside: a"b
 * becomes "a""b".
 */
#include "platform/data/QuoteIdentifier.h"

namespace platform::data {

std::string QuoteIdentifier(std::string_view name, std::string_view quote) {
  if (quote.empty()) return std::string(name);
  std::string quoted(quote);
  for (size_t i = 0; i < name.size(); ++i) {
    if (name.compare(i, quote.size(), quote) == 0) quoted += quote;
    quoted += name[i];
  }
  return quoted += quote;
}

}  // namespace platform::data
