/*
 * Splits the text at white space and recognises a filter by its word count and keywords, so a
 * field name is a single word and there is no quoting.
 */
#include "platform/data/FilterExpression.h"

#include <sstream>
#include <vector>

#include "platform/base/TStrings.h"
#include "platform/data/Errors.h"

namespace platform::data {

RowFilter ParseFilter(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  // Blank text is no error: it gives a default RowFilter.
  if (words.empty()) return {};
  const bool isNull = words.size() == 3 && EqualsIgnoreCase(words[1], "IS") &&
                      EqualsIgnoreCase(words[2], "NULL");
  const bool isNotNull = words.size() == 4 && EqualsIgnoreCase(words[1], "IS") &&
                         EqualsIgnoreCase(words[2], "NOT") && EqualsIgnoreCase(words[3], "NULL");
  if (!isNull && !isNotNull)
    throw EDatabaseError("Filter not supported: '" + text +
                         "' (the engine filters on FIELD IS NULL or FIELD IS NOT NULL)");
  // The field name keeps its spelling and isn't looked up here: "Name is not null" gives IsNotNull
  // and "Name".
  return RowFilter{isNull ? FilterKind::IsNull : FilterKind::IsNotNull, words[0]};
}

}  // namespace platform::data
