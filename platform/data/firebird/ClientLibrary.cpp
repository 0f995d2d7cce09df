/*
 * Fills the table of Firebird client functions from the shared library and hands that one table to
 * its callers. Client keeps it in a function-local static, so Load runs at the first call and
 * later calls only return the reference. The table holds plain function pointers and is not
 * changed after loading.
 */
#include "platform/data/firebird/ClientLibrary.h"

#include "platform/data/SharedLibrary.h"

namespace platform::data::firebird {

namespace {

constexpr const char* kSoname = "libfbclient.so.2";

ClientLibrary Load() {
  void* library = LoadSharedLibrary(kSoname, "Firebird's client library");
  ClientLibrary c;
  // Nothing sets the members of c beforehand, so a function added to ClientLibrary needs its own
  // line here; without it, a call would go through an indeterminate pointer.
  AJC_LIBRARY_FUNCTION(c, library, kSoname, isc_attach_database);
  AJC_LIBRARY_FUNCTION(c, library, kSoname, isc_detach_database);
  AJC_LIBRARY_FUNCTION(c, library, kSoname, isc_start_transaction);
  AJC_LIBRARY_FUNCTION(c, library, kSoname, isc_commit_transaction);
  AJC_LIBRARY_FUNCTION(c, library, kSoname, isc_rollback_transaction);
  AJC_LIBRARY_FUNCTION(c, library, kSoname, isc_dsql_allocate_statement);
  AJC_LIBRARY_FUNCTION(c, library, kSoname, isc_dsql_prepare);
  AJC_LIBRARY_FUNCTION(c, library, kSoname, isc_dsql_describe);
  AJC_LIBRARY_FUNCTION(c, library, kSoname, isc_dsql_describe_bind);
  AJC_LIBRARY_FUNCTION(c, library, kSoname, isc_dsql_execute);
  AJC_LIBRARY_FUNCTION(c, library, kSoname, isc_dsql_execute2);
  AJC_LIBRARY_FUNCTION(c, library, kSoname, isc_dsql_fetch);
  AJC_LIBRARY_FUNCTION(c, library, kSoname, isc_dsql_free_statement);
  AJC_LIBRARY_FUNCTION(c, library, kSoname, fb_sqlstate);
  AJC_LIBRARY_FUNCTION(c, library, kSoname, fb_interpret);
  AJC_LIBRARY_FUNCTION(c, library, kSoname, fb_get_master_interface);
  return c;
}

}  // namespace

const ClientLibrary& Client() {
  // Tried again on the next call when loading fails.
  static const ClientLibrary client = Load();
  // Threads that make the first call together wait for a single Load, as the language guarantees
  // for a local static.
  return client;
}

}  // namespace platform::data::firebird
