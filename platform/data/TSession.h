#pragma once
// A session keeps its open databases by DatabaseName; a table finds its
// connection there. The program uses only the session "Default".

#include <string>
#include <vector>

namespace platform::data {

class TDatabase;

class TSession {
 public:
  explicit TSession(std::string name) : name_(std::move(name)) {}
  TSession(const TSession&) = delete;
  TSession& operator=(const TSession&) = delete;

  const std::string& SessionName() const { return name_; }
  // The database of that DatabaseName (case-insensitive), or nullptr.
  TDatabase* FindDatabase(const std::string& databaseName) const;

  void Register(TDatabase* database);
  void Unregister(TDatabase* database);

 private:
  std::string name_;
  std::vector<TDatabase*> databases_;
};

// The sessions by name. Only "Default" exists unless a program makes others.
TSession& Session();  // "Default"
// Throws EDatabaseError for an unknown name.
TSession& SessionByName(const std::string& name);

}  // namespace platform::data
