/*
 * Words the error that ColumnByName throws when the wanted name fits several columns.
 */
#include "platform/data/FindByName.h"

namespace platform::data {

std::string AmbiguousFieldText(std::string_view field, std::string_view table) {
  return "Field name '" + std::string(field) + "' is ambiguous in " + std::string(table) +
         ": it differs only in case";
}

}  // namespace platform::data
