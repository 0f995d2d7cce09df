#pragma once
// Finding a column (or a table) by name without regard to letter case: the
// exact spelling wins; else the one name equal but for case; several such
// names are ambiguous, never a guess.

#include <string>
#include <string_view>
#include <vector>

#include "platform/base/TStrings.h"
#include "platform/data/Errors.h"

namespace platform::data {

struct NameMatch {
  bool ambiguous = false;  // several names equal `wanted` but for case
};

// The item named `wanted`, or nullptr (with `match.ambiguous` telling why).
template <class T, class NameOf>
const T* FindByName(const std::vector<T>& items, std::string_view wanted, NameOf nameOf,
                    NameMatch& match) {
  match.ambiguous = false;
  for (const bool exact : {true, false}) {
    const T* found = nullptr;
    for (const T& item : items) {
      const std::string& name = nameOf(item);
      if (exact ? name == wanted : EqualsIgnoreCase(name, wanted)) {
        if (found != nullptr) {
          match.ambiguous = true;
          return nullptr;
        }
        found = &item;
      }
    }
    if (found != nullptr) return found;
  }
  return nullptr;
}

std::string AmbiguousFieldText(std::string_view field, std::string_view table);

// The column named `wanted` of `table`; throws EDBEngineError NotFound, or
// General when the name is ambiguous.
template <class T, class NameOf>
const T& ColumnByName(const std::vector<T>& columns, std::string_view wanted, NameOf nameOf,
                      std::string_view table) {
  NameMatch match;
  if (const T* column = FindByName(columns, wanted, nameOf, match)) return *column;
  if (match.ambiguous)
    throw EDBEngineError(ErrorCategory::General, AmbiguousFieldText(wanted, table));
  throw EDBEngineError(ErrorCategory::NotFound, FieldNotFoundText(std::string(wanted)));
}

}  // namespace platform::data
