// The ODBC side of the bench (PostgreSQL through psqlODBC).
//   bench-odbc limit DSN     the limit: the run's per-chunk work, nothing else
//   bench-odbc before DSN    the former limit: the per-row work of a run before chunks
//   bench-odbc paramsets DSN the other design, for comparison: array-bound UPDATEs per chunk
//   bench-odbc row-floor DSN the floor of a run as described: a committed UPDATE per row
//   bench-odbc floor DSN     one set-based UPDATE (other semantics; for information)
//   bench-odbc check DSN ROWS  exit 1 unless cad_fornecedores holds the rows as a run leaves them
// The user and password come from AJC_PG_USER and AJC_PG_PASSWORD.
//
// Both read the rows whose CGC holds a value, ordered by FORNECEDOR; the limit
// as a run does, through a cursor of its own (DECLARE, FETCH FORWARD 10000,
// blocks of 500 rows bound column-wise), with each row's ctid. It then takes
// the changed rows in chunks of 1,000 and per chunk, in one transaction: SET
// LOCAL lock_timeout (a chunk doesn't wait for rows others hold), one UPDATE
// joined to the chunk's ctids, keys, old and new values and which fields each
// row writes, the check
// of its row count, and the commit; as a run does, each chunk is written by a
// thread of its own while the next one fills, one chunk in flight at a time. The former limit, per row in its own
// transaction: SELECT ... FOR UPDATE by key (lock_timeout 5 s), the check that
// the row still holds the values read, an UPDATE when a value changes, and the
// commit.

#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "bench/SupplierRows.h"

namespace {

SQLHENV env = SQL_NULL_HENV;
SQLHDBC dbc = SQL_NULL_HDBC;

[[noreturn]] void Fail(SQLSMALLINT type, SQLHANDLE handle, const char* doing) {
  std::fprintf(stderr, "bench-odbc: %s:", doing);
  SQLCHAR state[6], text[512];
  SQLINTEGER native;
  SQLSMALLINT len;
  for (SQLSMALLINT i = 1;
       SQLGetDiagRec(type, handle, i, state, &native, text, sizeof text, &len) == SQL_SUCCESS; ++i)
    std::fprintf(stderr, " [%s] %s", state, text);
  std::fprintf(stderr, "\n");
  std::exit(1);
}

void Check(SQLRETURN rc, SQLSMALLINT type, SQLHANDLE handle, const char* doing) {
  if (!SQL_SUCCEEDED(rc)) Fail(type, handle, doing);
}

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

void Connect(const std::string& dsn, bool autocommit) {
  SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
  SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
  std::string user = Env("AJC_PG_USER"), password = Env("AJC_PG_PASSWORD");
  Check(SQLConnect(dbc, reinterpret_cast<SQLCHAR*>(const_cast<char*>(dsn.c_str())), SQL_NTS,
                   reinterpret_cast<SQLCHAR*>(user.data()), SQL_NTS,
                   reinterpret_cast<SQLCHAR*>(password.data()), SQL_NTS),
        SQL_HANDLE_DBC, dbc, "connect");
  if (!autocommit)
    Check(SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT,
                            reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0),
          SQL_HANDLE_DBC, dbc, "autocommit off");
}

void Disconnect() {
  SQLDisconnect(dbc);
  SQLFreeHandle(SQL_HANDLE_DBC, dbc);
  SQLFreeHandle(SQL_HANDLE_ENV, env);
}

void Commit() { Check(SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_COMMIT), SQL_HANDLE_DBC, dbc, "commit"); }

class Statement {
 public:
  explicit Statement(const std::string& sql) : sql_(sql) {
    SQLAllocHandle(SQL_HANDLE_STMT, dbc, &h_);
    Check(SQLPrepare(h_, reinterpret_cast<SQLCHAR*>(sql_.data()), SQL_NTS), SQL_HANDLE_STMT, h_,
          sql_.c_str());
  }
  ~Statement() { SQLFreeHandle(SQL_HANDLE_STMT, h_); }

  // Parameters are bound by address: they must stay put until Execute.
  void Bind(SQLUSMALLINT i, const std::optional<std::string>& value, std::string& buffer,
            SQLLEN& indicator) {
    buffer = value.value_or("");
    indicator = value ? static_cast<SQLLEN>(buffer.size()) : SQL_NULL_DATA;
    Check(SQLBindParameter(h_, i, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR,
                           std::max<SQLULEN>(20, buffer.size()), 0, buffer.data(),
                           static_cast<SQLLEN>(buffer.size()), &indicator),
          SQL_HANDLE_STMT, h_, "bind");
  }
  void Execute() { Check(SQLExecute(h_), SQL_HANDLE_STMT, h_, sql_.c_str()); }
  SQLHSTMT Handle() const { return h_; }
  bool Fetch() {
    const SQLRETURN rc = SQLFetch(h_);
    if (rc == SQL_NO_DATA) return false;
    Check(rc, SQL_HANDLE_STMT, h_, "fetch");
    return true;
  }
  void CloseCursor() { SQLFreeStmt(h_, SQL_CLOSE); }
  std::optional<std::string> Column(SQLUSMALLINT i) {
    char buffer[64];
    SQLLEN n = 0;
    Check(SQLGetData(h_, i, SQL_C_CHAR, buffer, sizeof buffer, &n), SQL_HANDLE_STMT, h_,
          "get data");
    if (n == SQL_NULL_DATA) return std::nullopt;
    return std::string(buffer, static_cast<size_t>(n));
  }

 private:
  std::string sql_;
  SQLHSTMT h_ = SQL_NULL_HSTMT;
};

struct Row {
  std::string fornecedor;
  std::optional<std::string> cgc, tipo;
  std::string ctid;  // where the row was when read, read with the rows in blocks
};

std::vector<Row> ReadRows() {
  std::vector<Row> rows;
  Statement select(
      "SELECT fornecedor, cgc, tipo FROM cad_fornecedores WHERE cgc IS NOT NULL "
      "ORDER BY fornecedor");
  select.Execute();
  while (select.Fetch()) rows.push_back({*select.Column(1), select.Column(2), select.Column(3), {}});
  select.CloseCursor();
  Commit();
  return rows;
}

constexpr size_t kChunk = 1000;

// One chunk's UPDATE, as the driver writes it for a keyed PostgreSQL table:
// the chunk's columns as arrays, joined with unnest; each row found by the
// ctid read with it, its key and old values checked; a field a row leaves
// alone (its bit clear in w) keeps its stored value. Keys are unique, so the
// row count tells whether every row was updated.
const char* const kChunkSql =
    "WITH v (c, k, c0, t0, c1, t1, w) AS (SELECT * FROM unnest(CAST(? AS tid[]), "
    "CAST(? AS varchar[]), CAST(? AS varchar[]), CAST(? AS bpchar[]), CAST(? AS varchar[]), "
    "CAST(? AS bpchar[]), CAST(? AS int8[]))) "
    "UPDATE cad_fornecedores AS t SET cgc = CASE WHEN v.w & 1 <> 0 THEN v.c1 ELSE t.cgc END, "
    "tipo = CASE WHEN v.w & 2 <> 0 THEN v.t1 ELSE t.tipo END FROM v "
    "WHERE t.ctid = v.c AND t.fornecedor = v.k AND "
    "(t.cgc = v.c0 OR (t.cgc IS NULL AND v.c0 IS NULL)) AND "
    "(t.tipo = v.t0 OR (t.tipo IS NULL AND v.t0 IS NULL))";
constexpr size_t kChunkArrays = 7;

// The rows as a run reads them: a cursor of our own, fetched in blocks bound
// column-wise (CHAR(1) padding dropped), each with its ctid.
std::vector<Row> ReadRowsInBlocks() {
  std::vector<Row> rows;
  {
    Statement declare(
        "DECLARE r NO SCROLL CURSOR FOR SELECT fornecedor, cgc, tipo, ctid FROM cad_fornecedores "
        "WHERE cgc IS NOT NULL ORDER BY fornecedor");
    declare.Execute();
  }
  Statement fetch("FETCH FORWARD 10000 FROM r");
  constexpr size_t kBlock = 500;
  constexpr SQLLEN kWidth[] = {33, 81, 5, 25};
  std::vector<char> data[4];
  std::vector<SQLLEN> lengths[4];
  SQLULEN fetched = 0;
  const SQLHSTMT h = fetch.Handle();
  SQLSetStmtAttr(h, SQL_ATTR_ROW_BIND_TYPE, SQL_BIND_BY_COLUMN, 0);
  SQLSetStmtAttr(h, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(kBlock), 0);
  SQLSetStmtAttr(h, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0);
  for (SQLUSMALLINT c = 0; c < 4; ++c) {
    data[c].resize(kBlock * kWidth[c]);
    lengths[c].resize(kBlock);
    Check(SQLBindCol(h, c + 1, SQL_C_CHAR, data[c].data(), kWidth[c], lengths[c].data()),
          SQL_HANDLE_STMT, h, "bind");
  }
  auto value = [&](int c, size_t r) -> std::optional<std::string> {
    if (lengths[c][r] == SQL_NULL_DATA) return std::nullopt;
    std::string v(&data[c][r * kWidth[c]], static_cast<size_t>(lengths[c][r]));
    if (c == 2) v.erase(v.find_last_not_of(' ') + 1);
    return v;
  };
  for (;;) {
    fetch.Execute();
    size_t got = 0;
    for (;;) {
      const SQLRETURN rc = SQLFetchScroll(h, SQL_FETCH_NEXT, 0);
      if (rc == SQL_NO_DATA) break;
      Check(rc, SQL_HANDLE_STMT, h, "fetch");
      for (size_t r = 0; r < fetched; ++r)
        rows.push_back({*value(0, r), value(1, r), value(2, r), *value(3, r)});
      got += fetched;
    }
    fetch.CloseCursor();
    if (got < 10000) break;
  }
  Statement close("CLOSE r");
  close.Execute();
  Commit();
  return rows;
}

void AppendElement(std::string& array, const std::optional<std::string>& v) {
  array += array.size() == 1 ? "" : ",";
  if (!v) {
    array += "NULL";
    return;
  }
  array += '"';
  for (const char c : *v) {
    if (c == '"' || c == '\\') array += '\\';
    array += c;
  }
  array += '"';
}

void Limit(const std::string& dsn) {
  Connect(dsn, false);
  {
    Statement timeout("SET lock_timeout = 5000");
    timeout.Execute();
    Commit();
  }
  const std::vector<Row> rows = ReadRowsInBlocks();
  struct Change {
    const Row* row;
    std::string cgc;
    std::optional<std::string> tipo;
  };
  std::vector<Change> chunk;
  Statement update(kChunkSql);
  Statement wait("SET LOCAL lock_timeout = 10");
  // The chunk being written, by a thread of its own, while the next one fills.
  std::vector<std::optional<std::string>> arrays, sent;
  std::vector<std::string> buffers(kChunkArrays);
  std::vector<SQLLEN> indicators(kChunkArrays);
  std::future<SQLLEN> inFlight;
  size_t inFlightRows = 0;
  long changed = 0;
  auto settle = [&] {
    if (!inFlight.valid()) return;
    if (inFlight.get() != static_cast<SQLLEN>(inFlightRows)) {
      std::fprintf(stderr, "bench-odbc: a chunk came up short\n");
      std::exit(1);
    }
    changed += static_cast<long>(inFlightRows);
  };
  auto write = [&] {
    if (chunk.empty()) return;
    arrays.assign(kChunkArrays, std::string("{"));
    for (auto& a : arrays) a->reserve(chunk.size() * 24);
    for (const Change& c : chunk) {
      const bool cgc = c.cgc != *c.row->cgc, tipo = c.tipo != c.row->tipo;
      AppendElement(*arrays[0], c.row->ctid);
      AppendElement(*arrays[1], c.row->fornecedor);
      AppendElement(*arrays[2], c.row->cgc);
      AppendElement(*arrays[3], c.row->tipo);
      AppendElement(*arrays[4], cgc ? std::optional<std::string>(c.cgc) : std::nullopt);
      AppendElement(*arrays[5], tipo ? c.tipo : std::nullopt);
      AppendElement(*arrays[6], std::to_string((cgc ? 1 : 0) | (tipo ? 2 : 0)));
    }
    for (auto& a : arrays) *a += "}";
    settle();
    sent.swap(arrays);
    inFlightRows = chunk.size();
    inFlight = std::async(std::launch::async, [&] {
      for (size_t i = 0; i < sent.size(); ++i)
        update.Bind(static_cast<SQLUSMALLINT>(i + 1), sent[i], buffers[i], indicators[i]);
      wait.Execute();
      update.Execute();
      SQLLEN updated = 0;
      Check(SQLRowCount(update.Handle(), &updated), SQL_HANDLE_STMT, update.Handle(), "row count");
      Commit();
      return updated;
    });
    chunk.clear();
  };
  for (const Row& r : rows) {
    bench::TaxFields f = bench::AdjustTaxFields(*r.cgc, r.tipo);
    if (f.cgc == *r.cgc && f.tipo == r.tipo) continue;
    chunk.push_back({&r, std::move(f.cgc), std::move(f.tipo)});
    if (chunk.size() == kChunk) write();
  }
  write();
  settle();
  Disconnect();
  std::printf("rows %zu changed %ld\n", rows.size(), changed);
}

// One row's optimistic UPDATE: new CGC and TIPO, then the key and the old CGC
// and TIPO, which the row must still hold.
const char* const kCheckedUpdateSql =
    "UPDATE cad_fornecedores SET cgc = ?, tipo = ? WHERE fornecedor = ? AND cgc = ? AND "
    "tipo IS NOT DISTINCT FROM CAST(? AS bpchar)";

// The other design, measured beside the limit: per chunk, one UPDATE per row
// sent as array-bound parameters (SQL_ATTR_PARAMSET_SIZE), column-wise.
void ParamSets(const std::string& dsn) {
  Connect(dsn, false);
  const std::vector<Row> rows = ReadRows();
  Statement update(kCheckedUpdateSql);
  constexpr SQLLEN kWidth = 24;
  std::vector<char> data(kChunk * 5 * kWidth);
  std::vector<SQLLEN> lengths(kChunk * 5);
  std::vector<SQLUSMALLINT> status(kChunk);
  SQLULEN processed = 0;
  SQLHSTMT h = update.Handle();
  SQLSetStmtAttr(h, SQL_ATTR_PARAM_BIND_TYPE, SQL_PARAM_BIND_BY_COLUMN, 0);
  SQLSetStmtAttr(h, SQL_ATTR_PARAM_STATUS_PTR, status.data(), 0);
  SQLSetStmtAttr(h, SQL_ATTR_PARAMS_PROCESSED_PTR, &processed, 0);
  for (SQLUSMALLINT c = 0; c < 5; ++c)
    Check(SQLBindParameter(h, c + 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 20, 0,
                           &data[c * kChunk * kWidth], kWidth, &lengths[c * kChunk]),
          SQL_HANDLE_STMT, h, "bind");
  size_t n = 0;
  long changed = 0;
  auto put = [&](int c, const std::optional<std::string>& v) {
    char* at = &data[(c * kChunk + n) * kWidth];
    lengths[c * kChunk + n] = v ? static_cast<SQLLEN>(v->size()) : SQL_NULL_DATA;
    if (v) std::copy(v->begin(), v->end(), at);
  };
  auto write = [&] {
    if (n == 0) return;
    SQLSetStmtAttr(h, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(n), 0);
    Check(SQLExecute(h), SQL_HANDLE_STMT, h, "execute");
    Commit();
    changed += static_cast<long>(n);
    n = 0;
  };
  for (const Row& r : rows) {
    const bench::TaxFields f = bench::AdjustTaxFields(*r.cgc, r.tipo);
    if (f.cgc == *r.cgc && f.tipo == r.tipo) continue;
    put(0, f.cgc);
    put(1, f.tipo);
    put(2, r.fornecedor);
    put(3, r.cgc);
    put(4, r.tipo);
    if (++n == kChunk) write();
  }
  write();
  Disconnect();
  std::printf("rows %zu changed %ld\n", rows.size(), changed);
}

void Before(const std::string& dsn) {
  Connect(dsn, false);
  {
    Statement timeout("SET lock_timeout = 5000");
    timeout.Execute();
    Commit();
  }
  const std::vector<Row> rows = ReadRows();
  Statement lock("SELECT cgc, tipo FROM cad_fornecedores WHERE fornecedor = ? FOR UPDATE");
  Statement update("UPDATE cad_fornecedores SET cgc = ?, tipo = ? WHERE fornecedor = ?");
  std::string key, cgcBuffer, tipoBuffer, keyBuffer;
  SQLLEN keyInd, cgcInd, tipoInd, keyInd2;
  long changed = 0;
  for (const Row& r : rows) {
    lock.Bind(1, r.fornecedor, key, keyInd);
    lock.Execute();
    if (!lock.Fetch() || lock.Column(1) != r.cgc || lock.Column(2) != r.tipo) {
      std::fprintf(stderr, "bench-odbc: row %s changed meanwhile\n", r.fornecedor.c_str());
      std::exit(1);
    }
    lock.CloseCursor();
    const bench::TaxFields f = bench::AdjustTaxFields(*r.cgc, r.tipo);
    if (f.cgc != *r.cgc || f.tipo != r.tipo) {
      update.Bind(1, f.cgc, cgcBuffer, cgcInd);
      update.Bind(2, f.tipo, tipoBuffer, tipoInd);
      update.Bind(3, r.fornecedor, keyBuffer, keyInd2);
      update.Execute();
      ++changed;
    }
    Commit();
  }
  Disconnect();
  std::printf("rows %zu changed %ld\n", rows.size(), changed);
}

// The least a run as described does: per row one prepared optimistic UPDATE,
// the row written whether or not its values change, its row count checked, in
// autocommit: each committed by itself, in the UPDATE's own round trip.
void RowFloor(const std::string& dsn) {
  Connect(dsn, true);
  const std::vector<Row> rows = ReadRows();
  Statement update(kCheckedUpdateSql);
  std::string buffers[5];
  SQLLEN indicators[5];
  for (const Row& r : rows) {
    const bench::TaxFields f = bench::AdjustTaxFields(*r.cgc, r.tipo);
    const std::optional<std::string> values[] = {f.cgc, f.tipo, r.fornecedor, r.cgc, r.tipo};
    for (SQLUSMALLINT i = 0; i < 5; ++i) update.Bind(i + 1, values[i], buffers[i], indicators[i]);
    update.Execute();
    SQLLEN updated = 0;
    Check(SQLRowCount(update.Handle(), &updated), SQL_HANDLE_STMT, update.Handle(), "row count");
    if (updated != 1) {
      std::fprintf(stderr, "bench-odbc: row %s changed meanwhile\n", r.fornecedor.c_str());
      std::exit(1);
    }
  }
  Disconnect();
  std::printf("rows %zu\n", rows.size());
}

void Floor(const std::string& dsn) {
  const std::string d = "regexp_replace(cgc, '[^0-9]', '', 'g')";
  auto part = [&](int from, int length) {
    return "substr(" + d + ", " + std::to_string(from) + ", " + std::to_string(length) + ")";
  };
  std::string sql =
      "UPDATE cad_fornecedores SET "
      "tipo = CASE WHEN tipo IS NOT NULL THEN tipo WHEN length(" + d + ") = 11 THEN 'F' "
      "WHEN length(" + d + ") = 14 THEN 'J' END, "
      "cgc = CASE length(" + d + ") "
      "WHEN 11 THEN " + part(1, 3) + " || '.' || " + part(4, 3) + " || '.' || " + part(7, 3) +
      " || '-' || " + part(10, 2) + " "
      "WHEN 14 THEN " + part(1, 2) + " || '.' || " + part(3, 3) + " || '.' || " + part(6, 3) +
      " || '/' || " + part(9, 4) + " || '-' || " + part(13, 2) + " "
      "ELSE cgc END WHERE cgc IS NOT NULL";
  Connect(dsn, false);
  {
    Statement update(sql);
    update.Execute();
  }
  Commit();
  Disconnect();
}

void CheckAdjusted(const std::string& dsn, long count) {
  Connect(dsn, true);
  long i = 0, wrong = 0;
  {
    Statement select("SELECT fornecedor, cgc, tipo FROM cad_fornecedores ORDER BY fornecedor");
    select.Execute();
    for (; select.Fetch(); ++i) {
      const bench::SupplierRow want = bench::AdjustedSupplierRow(static_cast<std::uint64_t>(i));
      if (select.Column(1) != want.fornecedor || select.Column(2) != want.cgc ||
          select.Column(3) != want.tipo)
        ++wrong;
    }
  }
  Disconnect();
  if (i != count || wrong != 0) {
    std::fprintf(stderr, "bench-odbc: %ld rows, %ld not as a run leaves them\n", i, wrong);
    std::exit(1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "limit" && argc == 3) Limit(argv[2]);
  else if (command == "before" && argc == 3) Before(argv[2]);
  else if (command == "paramsets" && argc == 3) ParamSets(argv[2]);
  else if (command == "row-floor" && argc == 3) RowFloor(argv[2]);
  else if (command == "floor" && argc == 3) Floor(argv[2]);
  else if (command == "check" && argc == 4) CheckAdjusted(argv[2], std::atol(argv[3]));
  else {
    std::fprintf(stderr, "usage: bench-odbc limit|before|paramsets|row-floor|floor|check DSN [ROWS]\n");
    return 2;
  }
  return 0;
}
