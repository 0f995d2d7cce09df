#pragma once
// The "MSSQL" driver: any ODBC data source through unixODBC; for SQL Server,
// FreeTDS's driver. Parameter lines:
//   ODBC DSN      the data source name (odbc.ini), required
//   USER NAME     the login; absent: none given
//   password      absent: none given
//   LOCK TIMEOUT  seconds a row lock is waited for (see DriverParams.h)
// The connection is SQLConnect(DSN, UID, PWD): no connection string is ever
// made from the settings.

#include <memory>

#include "platform/data/Driver.h"

namespace platform::data::odbc {

std::unique_ptr<DriverConnection> Connect(const ConnectionParams& params);

}  // namespace platform::data::odbc
