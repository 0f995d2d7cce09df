#include "connection/DatabasePasswords.h"

#include <sys/stat.h>

#include <cerrno>

#include "platform/base/ConfigDir.h"
#include "platform/data/Errors.h"
#include "platform/ini/TIniFile.h"

std::string SenhasFilePath() { return platform::UserConfigDir() + "/senhas.ini"; }

std::string ReadDatabasePassword(const std::string& file, const std::string& key) {
  struct stat st {};
  if (stat(file.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return {};
    throw platform::data::EDatabaseError("Cannot read the passwords file " + file);
  }
  if ((st.st_mode & (S_IRWXG | S_IRWXO)) != 0)
    throw platform::data::EDatabaseError(
        "The passwords file " + file +
        " may be read by other users and was not used. Restrict it with: chmod 600 " + file);
  return platform::TIniFile(file).ReadString("Senhas", key, "");
}

std::string ReadDatabasePassword(const std::string& key) {
  return ReadDatabasePassword(SenhasFilePath(), key);
}
