// The same driver code on a second, different ODBC driver: SQLite's. It has no
// row lock clause, so a row is locked by a write that changes nothing, and
// waits are bounded by the query time-out.

#include <gtest/gtest.h>

#include "platform/data/Errors.h"
#include "tests/odbc/SupplierTable.h"

namespace odbctest {
namespace {

using platform::data::EDBEngineError;
using platform::data::ErrorCategory;

class Sqlite : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = ServerEnvironment::Read();
    if (!server_) GTEST_SKIP() << "no ODBC test set-up: run the tests through ./dev test";
    site_ = std::make_unique<TestSite>(Backend::SQLite, *server_);
    db_ = site_->Connect();
  }

  std::optional<ServerEnvironment> server_;
  std::unique_ptr<TestSite> site_;
  std::unique_ptr<OtherUser> db_;
};

TEST_F(Sqlite, ADatabaseLockedByAnotherConnectionStopsTheRun) {
  CreateTable(*db_, Backend::SQLite, kPrimaryKeyMixedCase, SuppliersBefore());
  OtherUser other(site_->dsn(), "", "");
  other.Begin();
  other.Exec(R"(UPDATE "Cad_Fornecedores" SET "Obs" = "Obs" WHERE "Fornecedor" = '002')");

  try {
    RunThroughEngine(site_->Settings());
    ADD_FAILURE() << "the run succeeded";
  } catch (const EDBEngineError& e) {
    EXPECT_EQ(e.Category(), ErrorCategory::RecordLocked) << e.Message();
    EXPECT_EQ(e.Message().substr(0, e.Message().find('\n')), platform::data::kRecordLocked);
  }
  other.Rollback();
  EXPECT_EQ(ReadTable(*db_, kPrimaryKeyMixedCase), SuppliersBefore());
}

}  // namespace
}  // namespace odbctest
