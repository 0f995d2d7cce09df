#pragma once
// The filters the engine evaluates: "FIELD IS NOT NULL" and "FIELD IS NULL",
// keywords in any case, blanks free. Anything else is an EDatabaseError.

#include <string>

#include "platform/data/Driver.h"

namespace platform::data {

RowFilter ParseFilter(const std::string& text);

}  // namespace platform::data
