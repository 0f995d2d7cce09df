#include "connection/DatabasePasswords.h"

#include <sys/prctl.h>

#include "platform/base/ConfigDir.h"
#include "platform/base/SafeFile.h"
#include "platform/data/Errors.h"
#include "platform/ini/TIniFile.h"

std::string SenhasFilePath() { return platform::UserConfigDir() + "/senhas.ini"; }

std::string ReadDatabasePassword(const std::string& file, const std::string& key) {
  // From here on the process holds a password: no core dump, and no other
  // process of this user may read its memory.
  ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
  platform::SmallFileRules rules;
  rules.ownedByUser = true;  // as ssh takes only the user's own keys
  rules.privateToUser = true;
  std::optional<std::string> text;
  try {
    text = platform::ReadSmallFile(file, rules);
  } catch (const platform::EFileRefused& e) {
    if (e.reason() == platform::EFileRefused::Reason::OpenToOthers)
      throw platform::data::EDatabaseError(
          "The passwords file " + file +
          " may be read by other users and was not used. Restrict it with: chmod 600 " + file);
    // "Cannot read FILE: why" becomes "Cannot read the passwords file FILE: why".
    throw platform::data::EDatabaseError("Cannot read the passwords file" + e.Message().substr(11));
  }
  if (!text)
    throw platform::data::EDatabaseError(
        "No " + key + " password: the passwords file " + file +
        " does not exist. Create it, readable by you alone (chmod 600), with the section [Senhas] "
        "and the line " + key + "=");
  const platform::TIniFile ini = platform::TIniFile::FromText(*text);
  platform::WipeString(*text);
  // No value holds a line end, so this default tells a missing line from an empty one.
  constexpr const char* kAbsent = "\n";
  std::string password = ini.ReadString("Senhas", key, kAbsent);
  if (password == kAbsent)
    throw platform::data::EDatabaseError("No " + key + " password: the passwords file " + file +
                                         " has no line " + key + "= in its section [Senhas]");
  return password;
}

std::string ReadDatabasePassword(const std::string& key) {
  return ReadDatabasePassword(SenhasFilePath(), key);
}
