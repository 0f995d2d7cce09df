/*
 * Attaches to one Firebird database and hands out cursors that work on that attachment. The
 * constructor turns the driver parameters into cursor options and a database parameter block,
 * attaches, and either leaves a live handle or throws with words chosen by the kind of failure.
 * Cursors get a pointer to the handle, not a handle of their own, and the options gathered here.
 */
#include "platform/data/firebird/Connection.h"

#include <ibase.h>

#include <string>

#include "platform/data/DriverParams.h"
#include "platform/data/Errors.h"
#include "platform/data/firebird/Error.h"
#include "platform/data/firebird/ParameterBlock.h"
#include "platform/data/firebird/ClientLibrary.h"

namespace platform::data::firebird {

std::unique_ptr<DriverCursor> Connection::OpenCursor(const CursorRequest& request) {
  return Cursor::Open(&db_, options_, request);
}

Connection::Connection(const DriverParams& params) {
  const std::string server = params.serverName.value_or("");
  if (server.empty())
    throw EDBEngineError(ErrorCategory::NotFound, "No SERVER NAME given for the INTERBASE driver");
  const std::string user = params.UserName();
  options_.lockTimeoutSeconds = params.LockTimeout();
  options_.connectionCharset = params.Charset();
  // The same name goes to the server as the connection's character set and to the cursors, which
  // choose their encoding and count characters by it, so an empty one is settled before both.
  if (options_.connectionCharset.empty()) options_.connectionCharset = "NONE";

  ParameterBlock dpb(ParameterBlock::Database);
  if (!user.empty()) dpb.String(isc_dpb_user_name, user);
  dpb.String(isc_dpb_lc_ctype, options_.connectionCharset);
  dpb.Int(isc_dpb_sql_dialect, 3);
  dpb.Int(isc_dpb_connect_timeout, kConnectTimeoutSeconds);
  // Last, so the block's buffer does not grow (and copy it) afterwards; the
  // block wipes its buffer when it goes.
  if (params.password) dpb.String(isc_dpb_password, *params.password);

  ISC_STATUS_ARRAY status;
  Client().isc_attach_database(status, 0, server.c_str(), &db_, dpb.Length(), dpb.Buffer());
  if (!Failed(status)) return;
  db_ = 0;
  const StatusInfo info = Describe(status);
  // Throw does not return, so no case runs on into the next. The category picks the engine's
  // words; the server's own text travels in info.
  switch (info.category) {
    case ErrorCategory::Login:
      Throw(info, "Login to database " + server + " refused for user " + user);
    case ErrorCategory::Connection: Throw(info, "Cannot reach the database server of " + server);
    case ErrorCategory::NotFound: Throw(info, "Cannot open database " + server);
    default: Throw(info, "Cannot connect to database " + server);
  }
}

Connection::~Connection() {
  if (db_ == 0) return;
  ISC_STATUS_ARRAY status;
  Client().isc_detach_database(status, &db_);
}

std::unique_ptr<DriverConnection> Connect(const DriverParams& params) {
  return std::make_unique<Connection>(params);
}

}  // namespace platform::data::firebird
