/*
 * Opens and closes one driver connection and guards the settings it was made from. Open merges the
 * program's parameters, the masked password and the alias's defaults, connects under a time limit,
 * then builds the watchdog that bounds later driver calls. A non-null connection_ is what counts
 * as connected, and the setters here refuse while it is set. Close abandons the attached tables
 * before it drops the connection. The session holds a plain pointer to this object, so the
 * destructor must unregister it.
 */
#include "platform/data/TDatabase.h"

#include <algorithm>

#include "platform/data/Aliases.h"
#include "platform/base/SafeFile.h"
#include "platform/data/BuiltInDrivers.h"
#include "platform/data/Errors.h"
#include "platform/data/TSession.h"
#include "platform/data/TTable.h"

namespace platform::data {

namespace {

std::string ConnectGivenUpText(std::chrono::seconds limit) {
  return "The database server did not answer the connection within " +
         std::to_string(limit.count()) + " seconds";
}

}  // namespace

TDatabase::TDatabase() : session_(&Session()) {
  params_.SetBeforeChange([this] { CheckInactive("change the parameters of"); });
  params_.SetOnClear([this] { password_ = platform::SecretText(); });
  session_->Register(this);
}

TDatabase::~TDatabase() {
  Close();
  session_->Unregister(this);
}

void TDatabase::CheckInactive(const char* what) const {
  if (Connected())
    throw EDatabaseError(std::string("Cannot ") + what + " an open database");
}

void TDatabase::SetDatabaseName(const std::string& name) {
  CheckInactive("rename");
  databaseName_ = name;
}

void TDatabase::SetDriverName(const std::string& name) {
  CheckInactive("change the driver of");
  driverOrAlias_ = name;
  isAlias_ = false;
}

void TDatabase::SetAliasName(const std::string& name) {
  CheckInactive("change the alias of");
  driverOrAlias_ = name;
  isAlias_ = true;
}

void TDatabase::SetSessionName(const std::string& name) {
  CheckInactive("change the session of");
  // Looked up before unregistering: an unknown name throws here and leaves the database in its old
  // session.
  TSession& session = SessionByName(name);
  session_->Unregister(this);
  session_ = &session;
  session_->Register(this);
  sessionName_ = name;
}

void TDatabase::SetTransIsolation(TTransIsolation value) {
  CheckInactive("change the isolation level of");
  transIsolation_ = value;
}

void TDatabase::Open() {
  if (Connected()) return;
  if (beforeConnect_) beforeConnect_();
  // Runs after the handler, so a password line the handler adds is picked up too.
  KeepPassword();
  // The alias files are the engine's configuration: read, and checked, at every open.
  const std::vector<AliasDefinition> aliases = LoadAliases();

  // The program's lines, then the kept password, then the alias's for what they leave out.
  DriverParams connect = ParseDriverParams(params_.Lines());
  if (!password_.Empty()) {
    std::string line = password_.Reveal();
    connect.TakeLine(line);
    platform::WipeString(line);
  }
  std::string driver = driverOrAlias_;
  if (isAlias_) {
    const AliasDefinition* alias = FindAlias(aliases, driverOrAlias_);
    if (alias == nullptr)
      throw EDBEngineError(ErrorCategory::NotFound, UnknownAliasMessage(driverOrAlias_));
    driver = alias->driver;
    connect.Default(alias->params);
  }
  if (driver.empty()) throw EDBEngineError(ErrorCategory::NotFound, "No driver or alias given");
  // The sockets open before the connect; those that appear beyond these are taken to belong to the
  // new connection.
  const std::vector<SocketHandle> before = OpenSockets();
  try {
    // A server may answer the connect and then stop answering during the
    // login: the library would wait on its socket for ever.
    CallWatchdog connectDog([&before] { return NewSockets(before, OpenSockets()); });
    const CallWatchdog::Guard guard(&connectDog, kConnectCallLimit);
    try {
      connection_ = ConnectDriver(driver, connect);
    } catch (const EDBEngineError&) {
      // Once the watchdog has fired, the driver's error is reported as the time-out, not in the
      // driver's own words.
      if (!guard.Fired()) throw;
      throw EDBEngineError(ErrorCategory::Connection, ConnectGivenUpText(kConnectCallLimit));
    }
    // The connect can return normally although the limit ran out; that connection is dropped
    // rather than used.
    if (guard.Fired()) {
      connection_.reset();
      throw EDBEngineError(ErrorCategory::Connection, ConnectGivenUpText(kConnectCallLimit));
    }
  } catch (...) {
    platform::WipeUsedStack();
    throw;
  }
  platform::WipeUsedStack();
  watchdog_ = std::make_unique<CallWatchdog>(NewSockets(before, OpenSockets()));
  lockTimeout_ = std::chrono::seconds(connect.LockTimeout());
}

void TDatabase::KeepPassword() {
  // Searches from the end, so of several password lines the last is kept. The line is copied
  // before Delete, which ends the reference into params_.
  for (int i = params_.Count() - 1; i >= 0; --i) {
    const std::string& line = params_[i];
    if (!EqualsIgnoreCase(std::string_view(line).substr(0, line.find('=')), "password")) continue;
    password_ = platform::SecretText(line);
    params_.Delete(i);
    break;
  }
}

std::vector<std::string> TDatabase::TableFiles(const std::string& tableName) {
  Open();
  return connection_->TableFiles(tableName);
}

// With the default LOCK TIMEOUT of 5 this gives 25 seconds, leaving the driver's own lock wait
// time to end first.
std::chrono::seconds TDatabase::RowCallLimit() const {
  return lockTimeout_ + std::chrono::seconds(20);
}

void TDatabase::Close() {
  {
    // watchdog_ is null while nothing is open. The loop below ends only if each Abandon takes its
    // table out of openTables_.
    const CallWatchdog::Guard guard(watchdog_.get(), kCloseCallLimit);
    // Rows a table still holds are not written: the connection is going away.
    while (!openTables_.empty()) openTables_.back()->Abandon();
    connection_.reset();
  }
  // Only now, once the guard that was given this pointer is gone.
  watchdog_.reset();
}

DriverConnection& TDatabase::Connection() {
  if (!connection_) throw EDatabaseError("Database " + databaseName_ + " is not connected");
  return *connection_;
}

// Attaching twice leaves one entry, and detaching a table that isn't listed does nothing.
void TDatabase::AttachTable(TTable* table) {
  if (std::find(openTables_.begin(), openTables_.end(), table) == openTables_.end())
    openTables_.push_back(table);
}

void TDatabase::DetachTable(TTable* table) {
  openTables_.erase(std::remove(openTables_.begin(), openTables_.end(), table), openTables_.end());
}

}  // namespace platform::data
