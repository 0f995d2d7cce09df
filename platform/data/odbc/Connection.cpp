#include "platform/data/odbc/Connection.h"

#include "platform/base/SafeFile.h"
#include "platform/data/Errors.h"
#include "platform/data/odbc/Cursor.h"
#include "platform/data/odbc/Session.h"

namespace platform::data::odbc {

namespace {

constexpr int kDefaultLockTimeout = 5;
constexpr int kMaxLockTimeout = 3600;

int LockTimeout(const ConnectionParams& params) {
  const std::optional<std::string> text = params.params.Value("LOCK TIMEOUT");
  if (!text) return kDefaultLockTimeout;
  bool valid = !text->empty() && text->size() <= 4;
  for (const char c : *text) valid = valid && c >= '0' && c <= '9';
  const int seconds = valid ? std::stoi(*text) : -1;
  if (seconds < 0 || seconds > kMaxLockTimeout)
    throw EDBEngineError(ErrorCategory::General, "Invalid LOCK TIMEOUT '" + *text +
                                                     "': seconds, from 0 to " +
                                                     std::to_string(kMaxLockTimeout));
  return seconds;
}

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
  login.lockTimeoutSeconds = LockTimeout(params);
  return std::make_unique<Connection>(login);
}

}  // namespace platform::data::odbc
