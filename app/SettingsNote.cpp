/*
 * Tells the user on the given stream when the connection runs on default settings. The settings
 * are read first, then one of two notes is chosen: no settings file, or a file whose Tipo is
 * unknown. Otherwise nothing is written.
 */
#include "app/SettingsNote.h"

#include <unistd.h>

#include <string>

#include "app/CsvListing.h"
#include "connection/ConnectionSettings.h"
#include "platform/base/ConfigDir.h"
#include "platform/base/Exception.h"
#include "platform/base/TextEncoding.h"

namespace {

// The settings file's text is in the Windows code page.
std::string Shown(const std::string& value, bool quoted) {
  return OneLine(platform::ToUtf8(value, "WINDOWS-1252"), quoted);
}

std::string WorkingDirectory() {
  char buffer[4096];
  // Falls back to "." when getcwd fails, as when the path doesn't fit the buffer.
  return ::getcwd(buffer, sizeof buffer) != nullptr ? buffer : ".";
}

// "./Halvoren.ini" as the absolute name the user can look for.
std::string Absolute(const std::string& file) {
  // Dropping only the dot keeps the slash: in /home/ana, "./Halvoren.ini" becomes
  // /home/ana/Halvoren.ini.
  return file.rfind("./", 0) == 0 ? WorkingDirectory() + file.substr(1) : file;
}

}  // namespace

void NoteDefaultSettings(std::ostream& err) {
  const std::string file = SettingsFilePath();
  ConnectionSettings settings;
  try {
    settings = ReadConnectionSettings(file);
  } catch (const platform::Exception&) {
    return;
  }
  // Tested before Tipo, so that a missing file gets its own note, with the values the read came
  // back with.
  if (::access(file.c_str(), F_OK) != 0) {
    err << "ajustar-cgc-cli: nenhum Halvoren.ini em " << WorkingDirectory() << " nem em "
        << platform::UserConfigDir() << "; usados os valores padrão: Tipo "
        << Shown(settings.Tipo, false) << ", tabelas Paradox em " << Shown(settings.Caminho, false)
        << ".\n";
  } else if (settings.Tipo != "Standard" && settings.Tipo != "Interbase" && settings.Tipo != "MSSQL") {
    err << "ajustar-cgc-cli: o Tipo \"" << Shown(settings.Tipo, true) << "\" de " << Absolute(file)
        << " não é Standard, Interbase nem MSSQL; usado o padrão: as tabelas Paradox do diretório "
           "atual, "
        << WorkingDirectory() << ".\n";
  }
}
