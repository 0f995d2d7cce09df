/*
 * Starts Firebird transactions from a block of option tags and ends them by commit or rollback.
 * Each factory fills the block, then has the client library write the new handle straight into the
 * object it returns. That handle is the only state: zero means no transaction is open, and a
 * rollback then does nothing, so the destructor may follow a commit or an earlier rollback.
 */
#include "platform/data/firebird/Transaction.h"

#include "platform/data/firebird/Error.h"
#include "platform/data/firebird/ParameterBlock.h"
#include "platform/data/firebird/ClientLibrary.h"

namespace platform::data::firebird {

namespace {

void Start(isc_db_handle* db, isc_tr_handle* handle, const ParameterBlock& tpb) {
  ISC_STATUS_ARRAY status;
  Client().isc_start_transaction(status, handle, 1, db, static_cast<unsigned short>(tpb.Length()),
                        tpb.Buffer());
  Check(status, "Cannot start a transaction");
}

}  // namespace

Transaction Transaction::ReadOnlySnapshot(isc_db_handle* db) {
  ParameterBlock tpb(ParameterBlock::Transaction);
  tpb.Tag(isc_tpb_read);
  tpb.Tag(isc_tpb_concurrency);
  tpb.Tag(isc_tpb_nowait);
  // Made before the start, so the handle is stored in its owner from the first moment.
  Transaction t;
  Start(db, &t.handle_, tpb);
  return t;
}

namespace {

void AddReadCommittedWrite(ParameterBlock& tpb, int lockTimeoutSeconds) {
  tpb.Tag(isc_tpb_write);
  tpb.Tag(isc_tpb_read_committed);
  tpb.Tag(isc_tpb_rec_version);
  // A time-out belongs with wait mode: 10 gives wait plus a 10-second limit. Zero or less gives
  // nowait, so a conflicting lock fails at once.
  if (lockTimeoutSeconds > 0) {
    tpb.Tag(isc_tpb_wait);
    tpb.Int(isc_tpb_lock_timeout, lockTimeoutSeconds);
  } else {
    tpb.Tag(isc_tpb_nowait);
  }
}

}  // namespace

Transaction Transaction::ReadCommittedWrite(isc_db_handle* db, int lockTimeoutSeconds) {
  ParameterBlock tpb(ParameterBlock::Transaction);
  AddReadCommittedWrite(tpb, lockTimeoutSeconds);
  Transaction t;
  Start(db, &t.handle_, tpb);
  return t;
}

Transaction Transaction::AutocommitWrite(isc_db_handle* db, int lockTimeoutSeconds) {
  ParameterBlock tpb(ParameterBlock::Transaction);
  AddReadCommittedWrite(tpb, lockTimeoutSeconds);
  tpb.Tag(isc_tpb_autocommit);
  Transaction t;
  Start(db, &t.handle_, tpb);
  return t;
}

void Transaction::Commit() {
  ISC_STATUS_ARRAY status;
  Client().isc_commit_transaction(status, &handle_);
  if (Failed(status)) {
    const StatusInfo info = Describe(status);
    // A commit that failed leaves the transaction open. It is ended here, after the status has
    // been described and before any throw.
    Rollback();
    if (info.category == ErrorCategory::RecordLocked) Throw(info, kRecordLocked);
    if (info.category == ErrorCategory::Connection)
      throw EDBEngineError(info.category,
                           ConnectionLostText("Cannot commit the transaction", info.serverText),
                           static_cast<int>(info.code), info.sqlState);
    Throw(info, "Cannot commit the transaction");
  }
  handle_ = 0;
}

void Transaction::Rollback() noexcept {
  if (handle_ == 0) return;
  ISC_STATUS_ARRAY status;
  Client().isc_rollback_transaction(status, &handle_);
  handle_ = 0;  // on failure the server rolls it back when the attachment ends
}

}  // namespace platform::data::firebird
