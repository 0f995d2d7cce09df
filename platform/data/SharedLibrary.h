#pragma once
// A client library loaded when the first connection of its kind needs it,
// not at start-up: a run on Paradox tables doesn't pay for loading
// Firebird's client or the ODBC driver manager and their dependencies.

#include <string>

namespace platform::data {

// dlopen of `soname`, once per process; throws EDBEngineError (General),
// naming `what` and the loader's reason, when it can't be loaded.
void* LoadSharedLibrary(const char* soname, const char* what);
// The address of `name` in `library`; throws like LoadSharedLibrary.
void* LibrarySymbol(void* library, const char* soname, const char* name);

// Fills a table of function pointers: AJC_LIBRARY_FUNCTION(table, lib, soname, f)
// sets table.f to the library's f, of f's own declared type.
#define AJC_LIBRARY_FUNCTION(table, library, soname, f) \
  (table).f = reinterpret_cast<decltype((table).f)>(::platform::data::LibrarySymbol(library, soname, #f))

}  // namespace platform::data
