/*
 * Checks that a database password is read from the [Senhas] section of a private file, and that
 * anything else ends in an EDatabaseError whose text tells the user what is wrong. The tests build
 * senhas.ini in a temporary directory, set its mode and then read one key by name. A successful
 * read also changes the process itself, by clearing its dumpable flag, so that flag is state
 * shared by all the tests run in one process.
 */
#include "connection/DatabasePasswords.h"

#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "platform/data/Errors.h"
#include "tests/support/TempDir.h"

namespace {

using testsupport::TempDir;
using testsupport::WriteFile;

TEST(DatabasePasswords, ReadsBothKeysFromAPrivateFile) {
  TempDir dir;
  const std::string file = dir.file("senhas.ini");
  // The chmod that follows fixes the mode whatever the umask was; with bits set for group or
  // others the read would be refused.
  WriteFile(file, "[Senhas]\nInterbase=masterkey\nMSSQL=s3gr3d0\n");
  ::chmod(file.c_str(), 0600);
  EXPECT_EQ(ReadDatabasePassword(file, "Interbase"), "masterkey");
  EXPECT_EQ(ReadDatabasePassword(file, "MSSQL"), "s3gr3d0");
}

// Once a password is read, no core dump is written and no other process of
// the user may read this one's memory.
TEST(DatabasePasswords, ReadingOneMakesTheProcessNotDumpable) {
  TempDir dir;
  const std::string file = dir.file("senhas.ini");
  WriteFile(file, "[Senhas]\nInterbase=masterkey\n");
  ::chmod(file.c_str(), 0600);
  // Set to 1 first, so that the 0 found below can only come from this read and not from an earlier
  // test in the same process. The last line sets it back for the tests that follow.
  ASSERT_EQ(::prctl(PR_SET_DUMPABLE, 1, 0, 0, 0), 0);
  ReadDatabasePassword(file, "Interbase");
  EXPECT_EQ(::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0), 0);
  ::prctl(PR_SET_DUMPABLE, 1, 0, 0, 0);
}

// What can't be read is said, with the reason, and nothing is taken from it.
TEST(DatabasePasswords, AFileThatCanNotBeReadSaysWhy) {
  struct Case {
    const char* what;
    // Puts something unreadable at the given path. The FIFO has no writer, so a reader that simply
    // opened it would block there instead of reporting an error.
    std::function<void(const std::string&)> make;
    const char* why;
  } const cases[] = {
      {"a directory", [](const std::string& f) { ::mkdir(f.c_str(), 0700); }, "a directory"},
      {"a FIFO", [](const std::string& f) { ::mkfifo(f.c_str(), 0600); }, "a FIFO"},
      {"another user's", [](const std::string& f) {
         // The content and the mode are those of a good file, which leaves the owner as the only
         // ground for refusing it.
         WriteFile(f, "[Senhas]\nInterbase=x\n");
         ::chmod(f.c_str(), 0600);
         if (::chown(f.c_str(), 65534, 65534) != 0) GTEST_SKIP() << "can't give a file away";
       }, "belongs to another user"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string file = dir.file("senhas.ini");
    c.make(file);
    try {
      ReadDatabasePassword(file, "Interbase");
      ADD_FAILURE() << "read";
    } catch (const platform::data::EDatabaseError& e) {
      // The message must carry both the path and the reason, so that the user knows which file to
      // mend and how.
      EXPECT_NE(e.Message().find("Cannot read the passwords file " + file), std::string::npos) << e.Message();
      EXPECT_NE(e.Message().find(c.why), std::string::npos) << e.Message();
    }
  }
}

// A kind that needs a password and finds none is told where it was looked
// for, before any server is asked; an empty line is an empty password.
TEST(DatabasePasswords, AMissingFileOrLineIsNamedAsSuch) {
  struct Case {
    const char* why;
    const char* text;  // nullptr: no file
    const char* key;
    bool found;
    const char* want;  // the password; or what the error says after the file's name
  } const cases[] = {
      {"no file", nullptr, "Interbase", false, " does not exist. Create it"},
      {"no line for the key", "[Senhas]\nMSSQL=s3gr3d0\n", "Interbase", false,
       " has no line Interbase= in its section [Senhas]"},
      {"the line in another section", "[Outras]\nInterbase=x\n", "Interbase", false,
       " has no line Interbase= in its section [Senhas]"},
      {"an empty file", "", "MSSQL", false, " has no line MSSQL= in its section [Senhas]"},
      {"an empty line is an empty password", "[Senhas]\nMSSQL=\n", "MSSQL", true, ""},
      {"names in another case", "[senhas]\ninterbase=masterkey\n", "Interbase", true, "masterkey"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    TempDir dir;
    const std::string file = dir.file("senhas.ini");
    // A null text and an empty one are different cases: the first leaves no file and expects "does
    // not exist", the second makes an empty file and expects "has no line MSSQL=".
    if (c.text != nullptr) {
      WriteFile(file, c.text);
      ::chmod(file.c_str(), 0600);
    }
    try {
      const std::string password = ReadDatabasePassword(file, c.key);
      EXPECT_TRUE(c.found) << "read \"" << password << "\"";
      EXPECT_EQ(password, c.want);
    } catch (const platform::data::EDatabaseError& e) {
      EXPECT_FALSE(c.found) << e.Message();
      const std::string said = std::string("No ") + c.key + " password: the passwords file " + file;
      // Searching backwards from position 0 can match only at the start, so this is a prefix test.
      // For "no file" the message must begin with "No Interbase password: the passwords file", the
      // path and " does not exist. Create it"; whatever follows is left open.
      EXPECT_EQ(e.Message().rfind(said + c.want, 0), 0u) << e.Message();
    }
  }
}

TEST(DatabasePasswords, RefusesAFileOthersMayRead) {
  TempDir dir;
  const std::string file = dir.file("senhas.ini");
  WriteFile(file, "[Senhas]\nInterbase=masterkey\n");
  // The owner can read the file in every one of these modes, so the refusal comes from the other
  // bits. 0610 gives the group no read bit, only execute, and is refused as well.
  for (const mode_t mode : {0640, 0604, 0660, 0644, 0610}) {
    ::chmod(file.c_str(), mode);
    try {
      ReadDatabasePassword(file, "Interbase");
      ADD_FAILURE() << "mode " << std::oct << mode << " was accepted";
    } catch (const platform::data::EDatabaseError& e) {
      const std::string text = e.Message();
      EXPECT_NE(text.find(file), std::string::npos) << text;
      EXPECT_NE(text.find("chmod 600"), std::string::npos) << text;
      // The error may be shown or logged, so it must not contain the password from the file it
      // refuses.
      EXPECT_EQ(text.find("masterkey"), std::string::npos) << text;
    }
  }
}

TEST(DatabasePasswords, TheFileLivesInTheUserConfigFolder) {
  TempDir dir;
  testsupport::ScopedEnv xdg("XDG_CONFIG_HOME", dir.path());
  // Only the path is worked out here; neither the folder nor the file exists. Halvoren.ini, in
  // contrast, is not looked for in this folder.
  EXPECT_EQ(SenhasFilePath(), dir.path() + "/ajustar-cgc/senhas.ini");
}

}  // namespace
