#pragma once
// Re-points Database1 at the back-end the settings file names:
//   "Standard"   the Paradox directory Caminho, through the driver STANDARD
//   "Interbase"  the alias "Duromi", server Caminho, user SYSDBA
//   "MSSQL"      the alias named by Caminho, user UsuarioBD, and the password
//                only when SenhaBD is exactly "Sim"
// Any other Tipo changes nothing but clearing the parameters. Comparisons are
// exact and case-sensitive; values are used as read.

#include "connection/ConnectionSettings.h"
#include "platform/data/TDatabase.h"

// The window's creation handler body: read the settings, close, re-point, open.
// When the settings or the password can't be read, Database1 is closed and
// each later attempt to open it raises that same error again.
void SetUpConnection(platform::data::TDatabase& Database1);

// Reads the password the kind needs, then closes Database1 and applies the
// settings, without reopening it. A refused passwords file leaves Database1
// untouched.
void ApplyConnectionSettings(platform::data::TDatabase& Database1,
                             const ConnectionSettings& settings);
