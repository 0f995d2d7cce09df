#include "connection/DatabasePasswords.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/data/Errors.h"
#include "tests/support/TempDir.h"

namespace {

using testsupport::TempDir;
using testsupport::WriteFile;

TEST(DatabasePasswords, ReadsBothKeysFromAPrivateFile) {
  TempDir dir;
  const std::string file = dir.file("senhas.ini");
  WriteFile(file, "[Senhas]\nInterbase=masterkey\nMSSQL=s3gr3d0\n");
  ::chmod(file.c_str(), 0600);
  EXPECT_EQ(ReadDatabasePassword(file, "Interbase"), "masterkey");
  EXPECT_EQ(ReadDatabasePassword(file, "MSSQL"), "s3gr3d0");
}

TEST(DatabasePasswords, AMissingFileGivesEmptyPasswords) {
  TempDir dir;
  EXPECT_EQ(ReadDatabasePassword(dir.file("senhas.ini"), "Interbase"), "");
}

TEST(DatabasePasswords, RefusesAFileOthersMayRead) {
  TempDir dir;
  const std::string file = dir.file("senhas.ini");
  WriteFile(file, "[Senhas]\nInterbase=masterkey\n");
  for (const mode_t mode : {0640, 0604, 0660, 0644, 0610}) {
    ::chmod(file.c_str(), mode);
    try {
      ReadDatabasePassword(file, "Interbase");
      ADD_FAILURE() << "mode " << std::oct << mode << " was accepted";
    } catch (const platform::data::EDatabaseError& e) {
      const std::string text = e.Message();
      EXPECT_NE(text.find(file), std::string::npos) << text;
      EXPECT_NE(text.find("chmod 600"), std::string::npos) << text;
      EXPECT_EQ(text.find("masterkey"), std::string::npos) << text;
    }
  }
}

TEST(DatabasePasswords, TheFileLivesInTheUserConfigFolder) {
  TempDir dir;
  testsupport::ScopedEnv xdg("XDG_CONFIG_HOME", dir.path());
  EXPECT_EQ(SenhasFilePath(), dir.path() + "/ajustar-cgc/senhas.ini");
}

}  // namespace
