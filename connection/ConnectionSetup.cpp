#include "connection/ConnectionSetup.h"

#include <optional>

#include "connection/DatabasePasswords.h"
#include "platform/base/SafeFile.h"
#include "platform/data/Errors.h"

using platform::data::TDatabase;
using platform::data::TTransIsolation;

namespace {

// The password the kind sends, read before Database1 is touched, so that a
// refused passwords file leaves the connection as it was.
std::optional<std::string> PasswordFor(const ConnectionSettings& settings) {
  if (settings.Tipo == "Interbase") return ReadDatabasePassword("Interbase");
  if (settings.Tipo == "MSSQL" && settings.SenhaBD == "Sim") return ReadDatabasePassword("MSSQL");
  return std::nullopt;
}

void AddPasswordLine(TDatabase& Database1, std::optional<std::string>& password) {
  Database1.Params().Add("password=" + *password);
  platform::WipeString(*password);
}

}  // namespace

void ApplyConnectionSettings(TDatabase& Database1, const ConnectionSettings& settings) {
  std::optional<std::string> password = PasswordFor(settings);
  Database1.SetConnected(false);
  Database1.Params().Clear();
  if (settings.Tipo == "Standard") {
    Database1.Params().Add("PATH=" + settings.Caminho);
    Database1.Params().Add("DEFAULT DRIVER=PARADOX");
    Database1.Params().Add("ENABLE BCD=FALSE");
    Database1.SetTransIsolation(TTransIsolation::tiDirtyRead);
  } else if (settings.Tipo == "Interbase") {
    Database1.SetAliasName("Duromi");
    Database1.Params().Add("SERVER NAME=" + settings.Caminho);
    Database1.Params().Add("USER NAME=SYSDBA");
    AddPasswordLine(Database1, password);
  } else if (settings.Tipo == "MSSQL") {
    Database1.SetAliasName(settings.Caminho);
    Database1.Params().Add("USER NAME=" + settings.UsuarioBD);
    if (settings.SenhaBD == "Sim") AddPasswordLine(Database1, password);
  }
}

void SetUpConnection(TDatabase& Database1) {
  Database1.SetBeforeConnect(nullptr);
  try {
    const ConnectionSettings settings = ReadConnectionSettings();
    ApplyConnectionSettings(Database1, settings);
  } catch (const platform::Exception& e) {
    // Not set up: the connection is closed, and every later attempt to open
    // it (a run's Open) reports why, instead of connecting as it was left.
    const std::string reason = e.Message();
    Database1.SetConnected(false);
    Database1.SetBeforeConnect([reason] { throw platform::data::EDatabaseError(reason); });
    throw;
  }
  Database1.SetConnected(true);
}
