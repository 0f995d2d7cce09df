#pragma once
// The settings file ".\Halvoren.ini": Halvoren.ini in the current working
// directory, section [BDados]. Files copied from Windows often change case, so
// when that exact name is absent a case-insensitive match is taken. No other
// directory is ever looked in: a start from another directory reads another
// file, or none. The desktop menu reaches the user's own file by starting the
// program in its folder (resources/ajustar-cgc-launcher.in).

#include <string>

struct ConnectionSettings {
  std::string Tipo;       // "Standard", "Interbase" or "MSSQL"
  std::string SenhaBD;    // "Sim" sends the SQL Server password
  std::string UsuarioBD;  // SQL Server user
  std::string Caminho;    // Paradox directory, InterBase server, or SQL Server alias
};

// Reads the four keys of SettingsFilePath(), with their defaults for a
// missing file, section or key.
ConnectionSettings ReadConnectionSettings();
ConnectionSettings ReadConnectionSettings(const std::string& fileName);

// "Halvoren.ini" in `directory`, or a differently cased match; the exact name
// when none exists.
std::string FindSettingsFile(const std::string& directory);

// The settings file of the working directory (absent, so every key takes its
// default, when there is none).
std::string SettingsFilePath();
