/*
 * Wraps dlopen and dlsym so that a failure arrives as an EDBEngineError, not a null pointer; the
 * handle from the first function is the second one's argument.
 */
#include "platform/data/SharedLibrary.h"

#include <dlfcn.h>

#include "platform/data/Errors.h"

namespace platform::data {

void* LoadSharedLibrary(const char* soname, const char* what) {
  // Global, as when linked: a library may look up another's symbols.
  void* library = dlopen(soname, RTLD_NOW | RTLD_GLOBAL);
  // RTLD_NOW binds functions at load, so an unresolved one fails here and not at its first call.
  if (library == nullptr) {
    // dlerror clears its message as it returns it, so it is called once and kept.
    const char* reason = dlerror();
    throw EDBEngineError(ErrorCategory::General,
                         WithDetail(std::string("Couldn't load ") + what + " (" + soname + ")",
                                    reason != nullptr ? reason : "unknown reason"));
  }
  return library;
}

void* LibrarySymbol(void* library, const char* soname, const char* name) {
  void* address = dlsym(library, name);
  if (address == nullptr)
    throw EDBEngineError(ErrorCategory::General,
                         std::string("Couldn't find ") + name + " in " + soname);
  return address;
}

}  // namespace platform::data
