#pragma once
// The "INTERBASE" driver: a Firebird or InterBase-family server, through
// Firebird's own client library (fbclient, the ISC API of ibase.h).
//   SERVER NAME   the connection string: "host[/port]:path", or a local path
//   USER NAME     the login; password (in any letter case) its password
//   CHARSET       the connection's character set; default NONE, the bytes as stored
//   LOCK TIMEOUT  seconds to wait for a row another user holds (see DriverParams.h)
// A server that doesn't answer is given up after kConnectTimeoutSeconds.

#include <ibase.h>

#include <memory>

#include "platform/data/Driver.h"
#include "platform/data/DriverParams.h"
#include "platform/data/firebird/Cursor.h"

namespace platform::data::firebird {

inline constexpr int kConnectTimeoutSeconds = 10;

// One attachment to the database; detached when it goes. Its cursors use it
// and must go first.
class Connection : public DriverConnection {
 public:
  // Attaches; throws EDBEngineError (Login, Connection, NotFound, General).
  explicit Connection(const DriverParams& params);
  ~Connection() override;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  std::unique_ptr<DriverCursor> OpenCursor(const CursorRequest& request) override;

 private:
  isc_db_handle db_ = 0;
  CursorOptions options_;
};

std::unique_ptr<DriverConnection> Connect(const DriverParams& params);

}  // namespace platform::data::firebird
