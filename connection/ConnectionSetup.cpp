#include "connection/ConnectionSetup.h"

#include "connection/DatabasePasswords.h"

using platform::data::TDatabase;
using platform::data::TTransIsolation;

void ApplyConnectionSettings(TDatabase& Database1, const ConnectionSettings& settings) {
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
    Database1.Params().Add("password=" + ReadDatabasePassword("Interbase"));
  } else if (settings.Tipo == "MSSQL") {
    Database1.SetAliasName(settings.Caminho);
    Database1.Params().Add("USER NAME=" + settings.UsuarioBD);
    if (settings.SenhaBD == "Sim")
      Database1.Params().Add("password=" + ReadDatabasePassword("MSSQL"));
  }
}

void SetUpConnection(TDatabase& Database1) {
  const ConnectionSettings settings = ReadConnectionSettings();
  ApplyConnectionSettings(Database1, settings);
  Database1.SetConnected(true);
}
