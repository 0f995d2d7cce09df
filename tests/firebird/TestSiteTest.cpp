// The test databases themselves: each goes when its test ends, and a file an
// earlier process of the same pid left behind never stops a test.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "tests/firebird/Require.h"
#include "tests/firebird/TestSite.h"

namespace fbtest {
namespace {

bool Exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

TEST(FirebirdTestSite, ItsDatabaseGoesWithItAndOneLeftBehindIsPassedOver) {
  REQUIRE_SERVER();
  std::string database;
  {
    TestSite site(*server);
    database = site.database();
    ASSERT_TRUE(Exists(server->dir + database.substr(database.rfind('/'))));
  }
  const std::string file = server->dir + database.substr(database.rfind('/'));
  EXPECT_FALSE(Exists(file)) << "the test database stays: " << file;

  // The name the next site would take, as a killed process with this pid left it.
  const size_t number = database.rfind('_') + 1;
  const std::string next =
      database.substr(0, number) + std::to_string(std::stoi(database.substr(number)) + 1) + ".fdb";
  OtherUser::CreateDatabase(next, server->password, "NONE");
  {
    TestSite site(*server);
    EXPECT_NE(site.database(), next);
  }
  DropDatabase(next, server->password);
}

}  // namespace
}  // namespace fbtest
