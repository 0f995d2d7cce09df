#pragma once
// A database connection. DriverName and AliasName share one slot: naming an
// alias replaces the driver, and the connection then takes its driver and
// default parameters from the alias file. Parameter lines set here win over
// the alias's lines of the same name.
//
// Params, the driver and the alias can be changed only while closed.
//
// A "password=" line is taken out of Params as the connection opens and kept
// masked (SecretText) for the reconnections that follow; every copy made to
// open the connection is wiped. Params.Clear drops it; a new password line
// replaces it at the next open.

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/SecretText.h"
#include "platform/base/TStrings.h"
#include "platform/data/CallWatchdog.h"
#include "platform/data/Driver.h"
#include "platform/data/DriverParams.h"

namespace platform::data {

class TTable;
class TSession;

class TDatabase {
 public:
  TDatabase();
  ~TDatabase();
  TDatabase(const TDatabase&) = delete;
  TDatabase& operator=(const TDatabase&) = delete;

  const std::string& DatabaseName() const { return databaseName_; }
  void SetDatabaseName(const std::string& name);

  // One slot: reading the other kind gives "".
  std::string DriverName() const { return isAlias_ ? std::string() : driverOrAlias_; }
  std::string AliasName() const { return isAlias_ ? driverOrAlias_ : std::string(); }
  void SetDriverName(const std::string& name);
  void SetAliasName(const std::string& name);

  TStrings& Params() { return params_; }
  const TStrings& Params() const { return params_; }

  bool LoginPrompt() const { return loginPrompt_; }
  // The engine never asks for a login: credentials come only from Params.
  void SetLoginPrompt(bool value) { loginPrompt_ = value; }

  const std::string& SessionName() const { return sessionName_; }
  void SetSessionName(const std::string& name);

  TTransIsolation TransIsolation() const { return transIsolation_; }
  void SetTransIsolation(TTransIsolation value);

  bool KeepConnection() const { return keepConnection_; }
  void SetKeepConnection(bool value) { keepConnection_ = value; }

  // Called first by every Open; an exception it throws ends the Open.
  void SetBeforeConnect(std::function<void()> handler) { beforeConnect_ = std::move(handler); }

  bool Connected() const { return connection_ != nullptr; }
  void SetConnected(bool value) { value ? Open() : Close(); }
  void Open();
  // Closes the tables open on it first.
  void Close();

  // For tables: the open connection. Throws when closed.
  DriverConnection& Connection();
  // The files that hold `tableName` on a file-based back-end, for refusing to
  // write anything else into them; none for a server. Opens the connection.
  std::vector<std::string> TableFiles(const std::string& tableName);
  // For tables: bounds each call into the driver; nullptr while closed.
  CallWatchdog* Watchdog() const { return watchdog_.get(); }
  // How long one row's lock or write may take: the connection's LOCK TIMEOUT
  // (DriverParams.h) and a margin.
  std::chrono::seconds RowCallLimit() const;
  static constexpr std::chrono::seconds kOpenCallLimit{600};
  // A connect, login included: past the drivers' own connect time-outs.
  static constexpr std::chrono::seconds kConnectCallLimit{30};
  static constexpr std::chrono::seconds kCloseCallLimit{30};
  void AttachTable(TTable* table);
  void DetachTable(TTable* table);

 private:
  void CheckInactive(const char* what) const;
  // Moves the last "password=" line of Params into password_.
  void KeepPassword();

  std::string databaseName_;
  std::string driverOrAlias_;
  bool isAlias_ = false;
  TStrings params_;
  platform::SecretText password_;  // the "password=" line, once opened
  std::function<void()> beforeConnect_;
  bool loginPrompt_ = true;
  std::string sessionName_ = "Default";
  TSession* session_;
  TTransIsolation transIsolation_ = TTransIsolation::tiReadCommitted;
  bool keepConnection_ = true;
  std::unique_ptr<DriverConnection> connection_;
  std::unique_ptr<CallWatchdog> watchdog_;
  std::chrono::seconds lockTimeout_{kDefaultLockTimeoutSeconds};  // of the open connection
  std::vector<TTable*> openTables_;
};

}  // namespace platform::data
