#pragma once
// The two database passwords, kept out of the program: senhas.ini in the
// user's configuration folder, section [Senhas], keys Interbase and MSSQL.
//
//   [Senhas]
//   Interbase=...
//   MSSQL=...
//
// The file is refused when its group or others may read it (as ssh and libpq
// refuse theirs); the error names the file and the fix. A kind that needs a
// password and finds no file, or no line for it, is told so with the file's
// name, before the server is asked; an empty line ("MSSQL=") is an empty
// password.

#include <string>

std::string SenhasFilePath();
// key: "Interbase" or "MSSQL". Throws platform::data::EDatabaseError.
std::string ReadDatabasePassword(const std::string& key);
std::string ReadDatabasePassword(const std::string& file, const std::string& key);
