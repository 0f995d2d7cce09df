#pragma once
// The "INTERBASE" driver: a Firebird or InterBase-family server, through
// Firebird's own client library (fbclient, the ISC API of ibase.h).
//   SERVER NAME   the connection string: "host[/port]:path", or a local path
//   USER NAME     the login; password (in any letter case) its password
//   CHARSET       the connection's character set; default NONE, the bytes as stored
//   LOCK TIMEOUT  seconds to wait for a row another user holds (see DriverParams.h)
// A server that doesn't answer is given up after kConnectTimeoutSeconds.

#include <memory>

#include "platform/data/Driver.h"

namespace platform::data::firebird {

inline constexpr int kConnectTimeoutSeconds = 10;

std::unique_ptr<DriverConnection> Connect(const ConnectionParams& params);

}  // namespace platform::data::firebird
