#pragma once
// An SQL identifier exactly as spelled: between quotes, inner quotes doubled.

#include <string>
#include <string_view>

namespace platform::data {

// `quote` is the DBMS's quote string; empty: the DBMS doesn't quote, the name is used bare.
std::string QuoteIdentifier(std::string_view name, std::string_view quote = "\"");

}  // namespace platform::data
