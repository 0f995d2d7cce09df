#pragma once
// Firebird's client library (libfbclient), loaded at the first call that
// needs it. Its functions are called through this table, each of the type
// ibase.h declares.

#include <firebird/Interface.h>
#include <ibase.h>

namespace platform::data::firebird {

struct ClientLibrary {
  decltype(&::isc_attach_database) isc_attach_database;
  decltype(&::isc_detach_database) isc_detach_database;
  decltype(&::isc_start_transaction) isc_start_transaction;
  decltype(&::isc_commit_transaction) isc_commit_transaction;
  decltype(&::isc_rollback_transaction) isc_rollback_transaction;
  decltype(&::isc_dsql_allocate_statement) isc_dsql_allocate_statement;
  decltype(&::isc_dsql_prepare) isc_dsql_prepare;
  decltype(&::isc_dsql_describe) isc_dsql_describe;
  decltype(&::isc_dsql_describe_bind) isc_dsql_describe_bind;
  decltype(&::isc_dsql_execute) isc_dsql_execute;
  decltype(&::isc_dsql_execute2) isc_dsql_execute2;
  decltype(&::isc_dsql_fetch) isc_dsql_fetch;
  decltype(&::isc_dsql_free_statement) isc_dsql_free_statement;
  decltype(&::fb_sqlstate) fb_sqlstate;
  decltype(&::fb_interpret) fb_interpret;
  decltype(&Firebird::fb_get_master_interface) fb_get_master_interface;
};

// Loads the library the first time; throws EDBEngineError when it can't.
const ClientLibrary& Client();

}  // namespace platform::data::firebird
