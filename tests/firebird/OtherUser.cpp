/*
 * Acts on a Firebird database as a second user beside the code under test, through the client API.
 * Exec and Query each begin and finish a transaction of their own, while Begin leaves one open in
 * held_, where ExecHeld keeps its row locks until Commit or Rollback. ExecHeld and Commit use
 * held_ unchecked, so both need a Begin first.
 */
#include "tests/firebird/OtherUser.h"

#include "platform/data/firebird/Error.h"
#include "platform/data/firebird/ParameterBlock.h"
#include "platform/data/firebird/Statement.h"

namespace fbtest {

namespace fb = platform::data::firebird;

namespace {

void AddLogin(fb::ParameterBlock& dpb, const std::string& password) {
  dpb.String(isc_dpb_user_name, "SYSDBA");
  dpb.String(isc_dpb_password, password);
  // With the character set NONE the server passes text on unconverted, so tests see the bytes as
  // stored.
  dpb.String(isc_dpb_lc_ctype, "NONE");
}

void Run(isc_db_handle* db, isc_tr_handle* tr, const std::string& sql,
         const std::vector<FieldValue>& params) {
  std::vector<fb::SqlValue> values;
  for (const FieldValue& p : params) values.push_back(fb::TextValue(p));
  fb::Statement statement(db, tr, sql, "test: " + sql);
  statement.Execute(tr, values);
}

}  // namespace

OtherUser::OtherUser(const std::string& database, const std::string& password) {
  fb::ParameterBlock dpb(fb::ParameterBlock::Database);
  AddLogin(dpb, password);
  ISC_STATUS_ARRAY status;
  isc_attach_database(status, 0, database.c_str(), &db_, dpb.Length(), dpb.Buffer());
  fb::Check(status, "test: cannot attach " + database);
}

OtherUser::~OtherUser() {
  // The held transaction has to end first, as Firebird refuses to detach while one is still open.
  held_.reset();
  ISC_STATUS_ARRAY status;
  if (db_ != 0) isc_detach_database(status, &db_);
}

void OtherUser::CreateDatabase(const std::string& database, const std::string& password,
                               const std::string& charset) {
  fb::ParameterBlock dpb(fb::ParameterBlock::Database);
  AddLogin(dpb, password);
  dpb.String(isc_dpb_set_db_charset, charset);
  dpb.Int(isc_dpb_force_write, 0);
  dpb.Int(isc_dpb_sql_dialect, 3);
  ISC_STATUS_ARRAY status;
  isc_db_handle db = 0;
  isc_create_database(status, 0, database.c_str(), &db, dpb.Length(), dpb.Buffer(), 0);
  fb::Check(status, "test: cannot create " + database);
  isc_detach_database(status, &db);
}

void OtherUser::Exec(const std::string& sql, const std::vector<FieldValue>& params) {
  fb::Transaction tr = fb::Transaction::ReadCommittedWrite(&db_, 0);
  Run(&db_, tr.Handle(), sql, params);
  // Committed before returning, so other connections see the change and no lock remains.
  tr.Commit();
}

std::vector<RowValues> OtherUser::Query(const std::string& sql) {
  // A snapshot shows only what was committed when it began, so rows held by others read as their
  // last committed values.
  fb::Transaction tr = fb::Transaction::ReadOnlySnapshot(&db_);
  fb::Statement statement(&db_, tr.Handle(), sql, "test: " + sql);
  statement.Execute(tr.Handle(), {});
  std::vector<RowValues> rows;
  std::vector<fb::SqlValue> row;
  while (statement.Fetch(row)) {
    RowValues values;
    for (const fb::SqlValue& v : row) values.push_back(fb::PresentedText(v));
    rows.push_back(values);
  }
  tr.Commit();
  return rows;
}

void OtherUser::Begin() {
  held_ = std::make_unique<fb::Transaction>(fb::Transaction::ReadCommittedWrite(&db_, 0));
}

void OtherUser::ExecHeld(const std::string& sql, const std::vector<FieldValue>& params) {
  Run(&db_, held_->Handle(), sql, params);
}

void OtherUser::Rollback() { held_.reset(); }

void OtherUser::Commit() {
  held_->Commit();
  held_.reset();
}

}  // namespace fbtest
