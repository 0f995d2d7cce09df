/*
 * Keeps a list of databases it doesn't own, which a table searches by name when it opens. Each
 * TDatabase registers itself on construction and unregisters on destruction.
 */
#include "platform/data/TSession.h"

#include <algorithm>

#include "platform/base/TStrings.h"
#include "platform/data/Errors.h"
#include "platform/data/TDatabase.h"

namespace platform::data {

TDatabase* TSession::FindDatabase(const std::string& databaseName) const {
  // Names needn't be unique: the first one registered wins.
  for (TDatabase* db : databases_)
    if (EqualsIgnoreCase(db->DatabaseName(), databaseName)) return db;
  return nullptr;
}

void TSession::Register(TDatabase* database) {
  if (std::find(databases_.begin(), databases_.end(), database) == databases_.end())
    databases_.push_back(database);
}

void TSession::Unregister(TDatabase* database) {
  databases_.erase(std::remove(databases_.begin(), databases_.end(), database), databases_.end());
}

TSession& Session() {
  // Built on first use, at the latest by a TDatabase's constructor, so it outlives even a static
  // database.
  static TSession defaultSession("Default");
  return defaultSession;
}

TSession& SessionByName(const std::string& name) {
  if (name.empty() || EqualsIgnoreCase(name, "Default")) return Session();
  throw EDatabaseError("Session name '" + name + "' not found");
}

}  // namespace platform::data
