#include "platform/data/odbc/Connection.h"

#include "platform/base/SafeFile.h"
#include "platform/data/DriverParams.h"
#include "platform/data/Errors.h"
#include "platform/data/odbc/Cursor.h"
#include "platform/data/odbc/Session.h"

namespace platform::data::odbc {

namespace {

class Connection : public DriverConnection {
 public:
  explicit Connection(const LoginSettings& login) : session_(login) {}
  std::unique_ptr<DriverCursor> OpenCursor(const CursorRequest& request) override {
    return std::make_unique<Cursor>(session_, request);
  }
  int LockTimeoutSeconds() const override { return session_.LockTimeoutSeconds(); }

 private:
  Session session_;
};

}  // namespace

std::unique_ptr<DriverConnection> Connect(const ConnectionParams& params) {
  LoginSettings login;
  login.dsn = params.params.Value("ODBC DSN").value_or("");
  if (login.dsn.empty())
    throw EDBEngineError(ErrorCategory::NotFound, "No ODBC DSN given for the MSSQL driver");
  login.user = params.params.Value("USER NAME").value_or("");
  if (auto password = params.params.Value("password")) {
    login.password = std::move(*password);
    platform::WipeString(*password);
  }
  login.lockTimeoutSeconds = LockTimeoutParam(params);
  return std::make_unique<Connection>(login);
}

}  // namespace platform::data::odbc
