#pragma once
// One transaction of an attachment. Rolled back when dropped uncommitted.

#include <ibase.h>

namespace platform::data::firebird {

class Transaction {
 public:
  // A read-only snapshot: the rows a cursor presents, as of one moment.
  static Transaction ReadOnlySnapshot(isc_db_handle* db);
  // Read committed, newest committed versions, waiting at most `lockTimeoutSeconds`
  // for a row another transaction holds (0: not at all).
  static Transaction ReadCommittedWrite(isc_db_handle* db, int lockTimeoutSeconds);
  // The same, committed by the server after each statement that succeeds, in
  // that statement's own round trip (isc_tpb_autocommit); a statement that
  // fails leaves nothing behind. Commit once at the end.
  static Transaction AutocommitWrite(isc_db_handle* db, int lockTimeoutSeconds);

  Transaction(Transaction&& other) noexcept : handle_(other.handle_) { other.handle_ = 0; }
  Transaction& operator=(Transaction&&) = delete;
  ~Transaction() { Rollback(); }

  isc_tr_handle* Handle() { return &handle_; }
  bool Active() const { return handle_ != 0; }
  void Commit();
  // Never throws; a transaction whose connection is gone is given up.
  void Rollback() noexcept;

 private:
  Transaction() = default;
  isc_tr_handle handle_ = 0;
};

}  // namespace platform::data::firebird
