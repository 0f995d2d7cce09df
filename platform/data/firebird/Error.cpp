/*
 * Turns a Firebird status vector into an EDBEngineError. Check passes a failed vector to
 * ThrowStatus, which has Describe collect the category, code, SQLSTATE and server text, then picks
 * the words and throws. Callers that want their own words for every category call Describe and
 * Throw themselves. The vector must still hold the failed call's result when it is described, so
 * no other call may reuse it in between.
 */
#include "platform/data/firebird/Error.h"

#include <initializer_list>

#include "platform/data/firebird/ClientLibrary.h"

namespace platform::data::firebird {

namespace {

// Walks the vector's clusters: (isc_arg_gds, code), (argument kind, value), ...
bool HasCode(const ISC_STATUS* status, std::initializer_list<ISC_STATUS> codes) {
  // In gds, code, number, n, gds, code, end, the walk stops at positions 0, 2 and 4 and ends at 6.
  // Only values behind isc_arg_gds are compared, so a number argument equal to an error code does
  // not match.
  for (const ISC_STATUS* p = status; *p != isc_arg_end;) {
    const ISC_STATUS kind = p[0];
    if (kind == isc_arg_gds) {
      for (ISC_STATUS code : codes)
        if (p[1] == code) return true;
    }
    // isc_arg_cstring carries a length and a pointer; every other kind one value.
    p += kind == isc_arg_cstring ? 3 : 2;
  }
  return false;
}

// The first matching group wins, so the order matters: a vector with both a network error and an
// I/O error is a Connection error, not NotFound.
ErrorCategory Classify(const ISC_STATUS* status) {
  if (HasCode(status, {isc_lock_conflict, isc_deadlock, isc_update_conflict, isc_lock_timeout}))
    return ErrorCategory::RecordLocked;
  if (HasCode(status, {isc_string_truncation})) return ErrorCategory::ValueTooLong;
  if (HasCode(status, {isc_login})) return ErrorCategory::Login;
  if (HasCode(status, {isc_network_error, isc_net_connect_err, isc_net_lookup_err, isc_net_read_err,
                       isc_net_write_err, isc_lost_db_connection, isc_conn_lost, isc_connect_reject,
                       isc_unavailable, isc_shutdown, isc_att_shutdown}))
    return ErrorCategory::Connection;
  if (HasCode(status, {isc_io_error, isc_io_open_err})) return ErrorCategory::NotFound;
  if (HasCode(status, {isc_read_only_database, isc_read_only_trans, isc_read_only_rel,
                       isc_read_only_field, isc_read_only_view}))
    return ErrorCategory::ReadOnly;
  return ErrorCategory::General;
}

}  // namespace

// A call that succeeds with warnings has 0 as its second element and doesn't count as failed.
bool Failed(const ISC_STATUS* status) { return status[0] == 1 && status[1] != 0; }

StatusInfo Describe(const ISC_STATUS* status) {
  StatusInfo info;
  info.category = Classify(status);
  info.code = status[1];
  // Room for the five characters of an SQLSTATE and the closing null.
  char state[6] = {};
  Client().fb_sqlstate(state, status);
  info.sqlState = state;
  // fb_interpret moves this pointer on by one message per call and returns 0 at the end, so the
  // loop gathers the whole chain while status itself stays put.
  const ISC_STATUS* p = status;
  char line[1024];
  while (Client().fb_interpret(line, sizeof line, &p) > 0) {
    if (!info.serverText.empty()) info.serverText += '\n';
    info.serverText += line;
  }
  return info;
}

void Throw(const StatusInfo& info, const std::string& words) {
  throw EDBEngineError(info.category, WithDetail(words, info.serverText),
                       static_cast<int>(info.code), info.sqlState);
}

void ThrowStatus(const ISC_STATUS* status, const std::string& words) {
  const StatusInfo info = Describe(status);
  if (info.category == ErrorCategory::RecordLocked) Throw(info, kRecordLocked);
  if (info.category == ErrorCategory::Connection)
    throw EDBEngineError(info.category, ConnectionLostText(words, info.serverText),
                         static_cast<int>(info.code), info.sqlState);
  Throw(info, words);
}

}  // namespace platform::data::firebird
