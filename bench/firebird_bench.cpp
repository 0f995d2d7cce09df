// The Firebird side of the bench, on the ISC API.
//   bench-firebird create DB on|off  a new database, forced writes on (a server's default) or off
//   bench-firebird load DB ROWS      the table PRISTINE with the bench rows
//   bench-firebird reset DB          CAD_FORNECEDORES made anew as a copy of PRISTINE
//   bench-firebird limit DB          the limit: the run's per-chunk work, prepared
//   bench-firebird before DB         the limit of the per-row design the chunks replaced
//   bench-firebird row-floor DB      the floor of a run as described: a committed UPDATE per row
//   bench-firebird floor DB          one set-based UPDATE (other semantics; for information)
//   bench-firebird check DB ROWS     exit 1 unless CAD_FORNECEDORES holds the rows as a run leaves them
//   bench-firebird drop DB           drops the database
// DB is a connection string (host/port:path); the user and password come from
// AJC_FB_USER and AJC_FB_PASSWORD.
//
// Both limits read the rows whose CGC holds a value, ordered by FORNECEDOR, in a
// read-only transaction. The limit then sends the rows that change, 100 per
// EXECUTE BLOCK of UPDATEs that check the three values read in their WHERE, and
// commits every 2,000 rows. "before" works per row: a read committed
// transaction with a lock time-out, SELECT ... WITH LOCK by key, the check that
// the row still holds the values read, an UPDATE when a value changes, and the
// commit.

#include <ibase.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "bench/SupplierRows.h"

namespace {

// Shared by every API call here, each of which overwrites it, so a result has to be checked before
// the next call is made.
ISC_STATUS_ARRAY status;

[[noreturn]] void Fail(const char* doing) {
  std::fprintf(stderr, "bench-firebird: %s: ", doing);
  // fb_interpret moves p along the status vector and returns 0 when no message is left, so one
  // failure can print several texts.
  const ISC_STATUS* p = status;
  char text[512];
  while (fb_interpret(text, sizeof text, &p) != 0) std::fprintf(stderr, "%s; ", text);
  std::fprintf(stderr, "\n");
  std::exit(1);
}

void Check(ISC_STATUS rc, const char* doing) {
  // An error has 1 in the first slot and a nonzero code in the second. A vector that carries only
  // warnings has 0 there and lets the run go on.
  if (rc != 0 && status[0] == 1 && status[1] != 0) Fail(doing);
}

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  // A std::string cannot be built from a null pointer, so an unset variable becomes an empty
  // string.
  return v ? v : "";
}

// Builds the attach parameters: a version byte, then for each item its code, a one-byte length and
// the value. A user named "abc" adds the code, 3, 'a', 'b', 'c'. The single length byte limits a
// value to 255 bytes.
std::vector<char> Dpb(bool forcedWritesOff) {
  std::vector<char> dpb{isc_dpb_version1};
  auto add = [&](char item, const std::string& value) {
    dpb.push_back(item);
    dpb.push_back(static_cast<char>(value.size()));
    dpb.insert(dpb.end(), value.begin(), value.end());
  };
  add(isc_dpb_user_name, Env("AJC_FB_USER"));
  add(isc_dpb_password, Env("AJC_FB_PASSWORD"));
  // Same character set as the database Create makes, with one byte per character, so a VARCHAR(8)
  // arrives in at most 8 bytes.
  add(isc_dpb_lc_ctype, "WIN1252");
  // The value is one zero byte. The count constructor is needed because a plain "\0" literal would
  // give a string of length 0.
  if (forcedWritesOff) add(isc_dpb_force_write, std::string(1, '\0'));
  return dpb;
}

isc_db_handle Attach(const std::string& db, bool forcedWritesOff = false) {
  isc_db_handle h = 0;
  const std::vector<char> dpb = Dpb(forcedWritesOff);
  Check(isc_attach_database(status, 0, db.c_str(), &h, static_cast<short>(dpb.size()), dpb.data()),
        "attach");
  return h;
}

isc_tr_handle Start(isc_db_handle* db, const std::vector<char>& tpb) {
  isc_tr_handle tr = 0;
  Check(isc_start_transaction(status, &tr, 1, db, static_cast<unsigned short>(tpb.size()),
                              tpb.data()),
        "start transaction");
  return tr;
}

// Reads see the latest committed version of a row and do not wait for a writer's uncommitted one.
const std::vector<char> kReadOnly{isc_tpb_version3, isc_tpb_read, isc_tpb_read_committed,
                                  isc_tpb_rec_version};
// The lock time-out carries its own length, 4, and then the value as four bytes, lowest first: 5,
// 0, 0, 0. A lock held longer than that makes the statement fail, which ends the program through
// Check.
const std::vector<char> kRowWrite{isc_tpb_version3, isc_tpb_write,  isc_tpb_read_committed,
                                  isc_tpb_rec_version, isc_tpb_wait, isc_tpb_lock_timeout,
                                  4, 5, 0, 0, 0};  // 5 seconds
const std::vector<char> kWrite{isc_tpb_version3, isc_tpb_write, isc_tpb_concurrency,
                               isc_tpb_wait};

void Immediate(isc_db_handle* db, isc_tr_handle* tr, const std::string& sql) {
  // A length of 0 tells the API that the text ends at its null byte; 3 is the SQL dialect. The
  // statement takes no parameters and returns no rows.
  Check(isc_dsql_execute_immediate(status, db, tr, 0, sql.c_str(), 3, nullptr), sql.c_str());
}

XSQLDA* NewSqlda(short n) {
  // XSQLDA_LENGTH covers the header and n column entries. The memory comes from calloc, so it must
  // be released with free; sqln records the room there is, while the server later sets sqld to the
  // number needed.
  auto* d = static_cast<XSQLDA*>(std::calloc(1, XSQLDA_LENGTH(n)));
  d->version = SQLDA_VERSION1;
  d->sqln = n;
  return d;
}

// A prepared statement whose parameters are texts (or no value) and whose
// columns are read as texts.
class Statement {
 public:
  // Prepares once and wires the descriptors to buffers owned by this object, so that later calls
  // only change values. The descriptors hold raw pointers into the vectors, which is why these are
  // sized here and not resized afterwards.
  Statement(isc_db_handle* db, isc_tr_handle* tr, const std::string& sql) : sql_(sql) {
    Check(isc_dsql_allocate_statement(status, db, &h_), "allocate statement");
    out_ = NewSqlda(8);
    Check(isc_dsql_prepare(status, tr, &h_, 0, sql.c_str(), 3, out_), sql.c_str());
    // Eight entries were a guess. When the statement has more columns, only sqld is reliable, so a
    // larger area is allocated and described again.
    if (out_->sqld > out_->sqln) {
      const short n = out_->sqld;
      std::free(out_);
      out_ = NewSqlda(n);
      Check(isc_dsql_describe(status, &h_, 1, out_), "describe");
    }
    in_ = NewSqlda(8);
    Check(isc_dsql_describe_bind(status, &h_, 1, in_), "describe bind");
    // A block of 100 rows takes this path: it has 5 parameters per row, so sqld is 500 against
    // room for 8.
    if (in_->sqld > in_->sqln) {
      const short n = in_->sqld;
      std::free(in_);
      in_ = NewSqlda(n);
      Check(isc_dsql_describe_bind(status, &h_, 1, in_), "describe bind");
    }
    params_.resize(in_->sqld);
    paramNull_.resize(in_->sqld);
    for (int i = 0; i < in_->sqld; ++i) {
      // Every parameter is declared as text whatever its column's type, and the server converts
      // it. This lets Load send a number and a date as strings. The added 1 marks the parameter as
      // nullable, without which sqlind would be ignored.
      in_->sqlvar[i].sqltype = SQL_TEXT + 1;
      in_->sqlvar[i].sqlind = &paramNull_[i];
    }
    columns_.resize(out_->sqld);
    columnNull_.resize(out_->sqld);
    for (int i = 0; i < out_->sqld; ++i) {
      XSQLVAR& v = out_->sqlvar[i];
      // The 2 extra bytes hold the length that precedes a VARCHAR value: a VARCHAR(8) column has
      // sqllen 8 and needs 10 bytes.
      columns_[i].resize(static_cast<size_t>(v.sqllen) + 2);
      v.sqldata = columns_[i].data();
      v.sqlind = &columnNull_[i];
    }
  }
  ~Statement() {
    isc_dsql_free_statement(status, &h_, DSQL_drop);
    std::free(in_);
    std::free(out_);
  }

  void Bind(int i, const std::optional<std::string>& value) {
    params_[i] = value.value_or("");
    paramNull_[i] = value ? 0 : -1;
    in_->sqlvar[i].sqldata = params_[i].data();
    in_->sqlvar[i].sqllen = static_cast<short>(params_[i].size());
  }
  void BindAll(std::initializer_list<std::optional<std::string>> values) {
    int i = 0;
    for (const std::optional<std::string>& v : values) Bind(i++, v);
  }
  void Execute(isc_tr_handle* tr) {
    Check(isc_dsql_execute(status, tr, &h_, 3, in_->sqld ? in_ : nullptr), sql_.c_str());
  }
  // A select of one row, in one round trip.
  void ExecuteSingleton(isc_tr_handle* tr) {
    Check(isc_dsql_execute2(status, tr, &h_, 3, in_->sqld ? in_ : nullptr, out_), sql_.c_str());
  }
  bool Fetch() {
    const ISC_STATUS rc = isc_dsql_fetch(status, &h_, 3, out_);
    if (rc == 100) return false;
    Check(rc, "fetch");
    return true;
  }
  void CloseCursor() { Check(isc_dsql_free_statement(status, &h_, DSQL_close), "close cursor"); }
  int Integer(int i) const {
    int v = 0;
    std::memcpy(&v, columns_[i].data(), sizeof v);
    return v;
  }
  std::optional<std::string> Column(int i) const {
    if (columnNull_[i] != 0) return std::nullopt;
    const XSQLVAR& v = out_->sqlvar[i];
    const char* p = columns_[i].data();
    if ((v.sqltype & ~1) == SQL_VARYING) {
      short n;
      std::memcpy(&n, p, 2);
      return std::string(p + 2, static_cast<size_t>(n));
    }
    return std::string(p, static_cast<size_t>(v.sqllen));
  }

 private:
  std::string sql_;
  isc_stmt_handle h_ = 0;
  XSQLDA* in_ = nullptr;
  XSQLDA* out_ = nullptr;
  std::vector<std::string> params_;
  std::vector<short> paramNull_;
  std::vector<std::vector<char>> columns_;
  std::vector<short> columnNull_;
};

const char* kColumns =
    "(FORNECEDOR VARCHAR(8) NOT NULL PRIMARY KEY, NOME VARCHAR(40), CGC VARCHAR(20), TIPO "
    "CHAR(1), CIDADE VARCHAR(24), UF CHAR(2), LIMITE DOUBLE PRECISION, CADASTRO DATE)";

void Create(const std::string& db, bool forcedWrites) {
  isc_db_handle h = 0;
  isc_tr_handle tr = 0;
  // CREATE DATABASE starts from null handles and leaves h attached to the new database, hence the
  // detach that follows.
  Immediate(&h, &tr,
            "CREATE DATABASE '" + db + "' USER '" + Env("AJC_FB_USER") + "' PASSWORD '" +
                Env("AJC_FB_PASSWORD") + "' PAGE_SIZE 8192 DEFAULT CHARACTER SET WIN1252");
  isc_detach_database(status, &h);
  if (forcedWrites) return;
  // The attach itself changes the setting stored in the database, so nothing else is done before
  // detaching.
  h = Attach(db, true);
  isc_detach_database(status, &h);
}

void Load(const std::string& db, long rows) {
  isc_db_handle h = Attach(db);
  isc_tr_handle tr = Start(&h, kWrite);
  Immediate(&h, &tr, std::string("RECREATE TABLE PRISTINE ") + kColumns);
  Check(isc_commit_transaction(status, &tr), "commit");
  tr = Start(&h, kWrite);
  {
    Statement insert(&h, &tr,
                     "INSERT INTO PRISTINE VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
    for (long i = 0; i < rows; ++i) {
      const bench::SupplierRow r = bench::MakeSupplierRow(static_cast<std::uint64_t>(i));
      char date[16];
      std::snprintf(date, sizeof date, "%04d-%02d-%02d", 2001 + static_cast<int>(i % 20),
                    1 + static_cast<int>(i % 12), 1 + static_cast<int>(i % 28));
      insert.BindAll({r.fornecedor, r.nome, r.cgc, r.tipo, r.cidade, r.uf,
                      std::to_string((i % 5000) * 10), std::string(date)});
      insert.Execute(&tr);
    }
  }
  Check(isc_commit_transaction(status, &tr), "commit");
  isc_detach_database(status, &h);
}

void Reset(const std::string& db) {
  isc_db_handle h = Attach(db);
  isc_tr_handle tr = Start(&h, kWrite);
  // Recreating the table drops the rows an earlier run changed, so each measurement starts from
  // the same data.
  Immediate(&h, &tr, std::string("RECREATE TABLE CAD_FORNECEDORES ") + kColumns);
  Check(isc_commit_transaction(status, &tr), "commit");
  tr = Start(&h, kWrite);
  Immediate(&h, &tr, "INSERT INTO CAD_FORNECEDORES SELECT * FROM PRISTINE");
  Check(isc_commit_transaction(status, &tr), "commit");
  isc_detach_database(status, &h);
}

struct Row {
  std::string fornecedor;
  std::optional<std::string> cgc, tipo;
};

// Collects all rows in memory and ends its transaction before returning, so no cursor is open
// while the callers write. CGC holds a value in each row returned, and the callers dereference it
// on that ground.
std::vector<Row> ReadRows(isc_db_handle* h) {
  std::vector<Row> rows;
  isc_tr_handle tr = Start(h, kReadOnly);
  {
    Statement select(h, &tr,
                     "SELECT FORNECEDOR, CGC, TIPO FROM CAD_FORNECEDORES WHERE CGC IS NOT NULL "
                     "ORDER BY FORNECEDOR");
    select.Execute(&tr);
    while (select.Fetch()) rows.push_back({*select.Column(0), select.Column(1), select.Column(2)});
  }
  Check(isc_commit_transaction(status, &tr), "commit");
  return rows;
}

// A row's optimistic UPDATE, with its parameters spelled as given: new CGC and
// TIPO, the key, old CGC and TIPO. The WHERE checks every value read, the key's
// too (byte for byte: "A" = "A " holds), as a run does.
std::string CheckedUpdate(const std::string& c, const std::string& t, const std::string& k,
                          const std::string& k2, const std::string& oc, const std::string& ot) {
  auto octets = [](const std::string& e, int bytes) {
    return "CAST(" + e + " AS VARCHAR(" + std::to_string(bytes) + ") CHARACTER SET OCTETS)";
  };
  return "UPDATE CAD_FORNECEDORES SET CGC = " + c + ", TIPO = " + t + " WHERE FORNECEDOR = " + k +
         " AND " + octets("FORNECEDOR", 8) + " IS NOT DISTINCT FROM " + octets(k2, 8) + " AND " +
         octets("CGC", 20) + " IS NOT DISTINCT FROM " + octets(oc, 20) + " AND " +
         octets("TIPO", 1) + " IS NOT DISTINCT FROM " + octets(ot, 1);
}

// One row of a block.
std::string BlockRow(int i) {
  const std::string n = std::to_string(i);
  return CheckedUpdate(":C" + n, ":T" + n, ":K" + n, ":K" + n, ":OC" + n, ":OT" + n) +
         "; IF (ROW_COUNT = 0) THEN BEGIN SUSPEND; EXIT; END DONE = " + std::to_string(i + 1) + ";\n";
}

std::string BlockSql(int count) {
  std::string params, body;
  for (int i = 0; i < count; ++i) {
    const std::string n = std::to_string(i);
    // The question marks are numbered in this order, key, old CGC, old TIPO, new CGC, new TIPO,
    // and Limit binds row i at 5 * i to 5 * i + 4. A change of order here must be made there too.
    params += std::string(i ? ", " : "") + "K" + n + " TYPE OF COLUMN CAD_FORNECEDORES.FORNECEDOR = ?, OC" +
              n + " TYPE OF COLUMN CAD_FORNECEDORES.CGC = ?, OT" + n +
              " TYPE OF COLUMN CAD_FORNECEDORES.TIPO = ?, C" + n +
              " TYPE OF COLUMN CAD_FORNECEDORES.CGC = ?, T" + n +
              " TYPE OF COLUMN CAD_FORNECEDORES.TIPO = ?";
    body += BlockRow(i);
  }
  return "EXECUTE BLOCK (" + params + ") RETURNS (DONE INTEGER) AS BEGIN DONE = 0;\n" + body + "SUSPEND; " +
         "END";
}

struct Change {
  // Points into the vector ReadRows returned, which must stay alive and unchanged while the
  // changes are used.
  const Row* row;
  std::string cgc;
  std::optional<std::string> tipo;
};

Change Adjusted(const Row& r) {
  bench::TaxFields f = bench::AdjustTaxFields(*r.cgc, r.tipo);
  return {&r, std::move(f.cgc), std::move(f.tipo)};
}

void Limit(const std::string& db) {
  constexpr int kBlockRows = 100;
  constexpr int kChunkRows = 2000;
  isc_db_handle h = Attach(db);
  const std::vector<Row> rows = ReadRows(&h);
  std::vector<Change> changes;
  for (const Row& r : rows) {
    Change c = Adjusted(r);
    if (c.cgc != *r.cgc || c.tipo != r.tipo) changes.push_back(std::move(c));
  }

  isc_tr_handle tr = Start(&h, kReadOnly);
  std::vector<std::unique_ptr<Statement>> blocks(kBlockRows + 1);
  Check(isc_commit_transaction(status, &tr), "commit");
  for (size_t start = 0; start < changes.size(); start += kChunkRows) {
    tr = Start(&h, kRowWrite);
    const size_t end = std::min(changes.size(), start + kChunkRows);
    for (size_t b = start; b < end; b += kBlockRows) {
      const int n = static_cast<int>(std::min<size_t>(kBlockRows, end - b));
      if (!blocks[n]) blocks[n] = std::make_unique<Statement>(&h, &tr, BlockSql(n));
      Statement& block = *blocks[n];
      for (int i = 0; i < n; ++i) {
        const Change& c = changes[b + i];
        block.Bind(5 * i, c.row->fornecedor);
        block.Bind(5 * i + 1, c.row->cgc);
        block.Bind(5 * i + 2, c.row->tipo);
        block.Bind(5 * i + 3, c.cgc);
        block.Bind(5 * i + 4, c.tipo);
      }
      block.ExecuteSingleton(&tr);
      if (block.Integer(0) != n) {
        std::fprintf(stderr, "bench-firebird: a row changed meanwhile\n");
        std::exit(1);
      }
    }
    Check(isc_commit_transaction(status, &tr), "commit");
  }
  isc_detach_database(status, &h);
  std::printf("rows %zu changed %zu\n", rows.size(), changes.size());
}

void Before(const std::string& db) {
  isc_db_handle h = Attach(db);
  const std::vector<Row> rows = ReadRows(&h);
  isc_tr_handle tr = 0;

  tr = Start(&h, kReadOnly);  // statements are prepared in a transaction, used in others
  Statement lock(&h, &tr, "SELECT CGC, TIPO FROM CAD_FORNECEDORES WHERE FORNECEDOR = ? WITH LOCK");
  Statement update(&h, &tr, "UPDATE CAD_FORNECEDORES SET CGC = ?, TIPO = ? WHERE FORNECEDOR = ?");
  Check(isc_commit_transaction(status, &tr), "commit");
  long changed = 0;
  for (const Row& r : rows) {
    tr = Start(&h, kRowWrite);
    lock.Bind(0, r.fornecedor);
    lock.ExecuteSingleton(&tr);
    if (lock.Column(0) != r.cgc || lock.Column(1) != r.tipo) {
      std::fprintf(stderr, "bench-firebird: row %s changed meanwhile\n", r.fornecedor.c_str());
      std::exit(1);
    }
    const Change c = Adjusted(r);
    if (c.cgc != *r.cgc || c.tipo != r.tipo) {
      update.BindAll({c.cgc, c.tipo, r.fornecedor});
      update.Execute(&tr);
      ++changed;
    }
    Check(isc_commit_transaction(status, &tr), "commit");
  }
  isc_detach_database(status, &h);
  std::printf("rows %zu changed %ld\n", rows.size(), changed);
}

// The least a run as described does: per row one prepared optimistic UPDATE,
// the row written whether or not its values change, RETURNING its key so that
// the same round trip tells it was written, committed by itself: the
// transaction commits (retaining) after each statement, with no round trip of
// its own.
void RowFloor(const std::string& db) {
  isc_db_handle h = Attach(db);
  const std::vector<Row> rows = ReadRows(&h);
  std::vector<char> tpb = kRowWrite;
  tpb.push_back(isc_tpb_autocommit);
  isc_tr_handle tr = Start(&h, tpb);
  {
    Statement update(&h, &tr, CheckedUpdate("?", "?", "?", "?", "?", "?") + " RETURNING FORNECEDOR");
    for (const Row& r : rows) {
      const Change c = Adjusted(r);
      update.BindAll({c.cgc, c.tipo, r.fornecedor, r.fornecedor, r.cgc, r.tipo});
      update.ExecuteSingleton(&tr);
      if (!update.Column(0)) {
        std::fprintf(stderr, "bench-firebird: row %s changed meanwhile\n", r.fornecedor.c_str());
        std::exit(1);
      }
    }
  }
  Check(isc_commit_transaction(status, &tr), "commit");
  isc_detach_database(status, &h);
  std::printf("rows %zu\n", rows.size());
}

// Digits only, for the separators the bench rows hold.
const char* kDigits =
    "REPLACE(REPLACE(REPLACE(REPLACE(REPLACE(CGC, '.', ''), '-', ''), '/', ''), ' ', ''), '+', "
    "'')";

void Floor(const std::string& db) {
  const std::string d = kDigits;
  // Positions count from 1, as in SQL. For 12345678901 the pieces (1, 3), (4, 3), (7, 3) and (10,
  // 2) are 123, 456, 789 and 01.
  auto part = [&](int from, int length) {
    return "SUBSTRING(" + d + " FROM " + std::to_string(from) + " FOR " +
           std::to_string(length) + ")";
  };
  // Lengths are counted after removing five separators only, so a letter counts as a digit here,
  // unlike in MaskTaxNumber. Each row with a CGC is written, even when its values stay the same,
  // and nothing is compared with values read earlier.
  const std::string sql =
      "UPDATE CAD_FORNECEDORES SET "
      "TIPO = CASE WHEN TIPO IS NOT NULL THEN TIPO WHEN CHAR_LENGTH(" + d + ") = 11 THEN 'F' "
      "WHEN CHAR_LENGTH(" + d + ") = 14 THEN 'J' END, "
      "CGC = CASE CHAR_LENGTH(" + d + ") "
      "WHEN 11 THEN " + part(1, 3) + " || '.' || " + part(4, 3) + " || '.' || " + part(7, 3) +
      " || '-' || " + part(10, 2) + " "
      "WHEN 14 THEN " + part(1, 2) + " || '.' || " + part(3, 3) + " || '.' || " + part(6, 3) +
      " || '/' || " + part(9, 4) + " || '-' || " + part(13, 2) + " "
      "ELSE CGC END WHERE CGC IS NOT NULL";
  isc_db_handle h = Attach(db);
  isc_tr_handle tr = Start(&h, kWrite);
  Immediate(&h, &tr, sql);
  Check(isc_commit_transaction(status, &tr), "commit");
  isc_detach_database(status, &h);
}

void CheckAdjusted(const std::string& db, long count) {
  isc_db_handle h = Attach(db);
  isc_tr_handle tr = Start(&h, kReadOnly);
  long i = 0, wrong = 0;
  {
    Statement select(&h, &tr,
                     "SELECT FORNECEDOR, CGC, TIPO FROM CAD_FORNECEDORES ORDER BY FORNECEDOR");
    select.Execute(&tr);
    // Pairs the rows with their numbers by position, which works because the codes are zero-padded
    // and so sort as text in numeric order. One missing row shifts all later ones, and these are
    // then counted as wrong too.
    for (; select.Fetch(); ++i) {
      const bench::SupplierRow want = bench::AdjustedSupplierRow(static_cast<std::uint64_t>(i));
      if (select.Column(0) != want.fornecedor || select.Column(1) != want.cgc ||
          select.Column(2) != want.tipo)
        ++wrong;
    }
  }
  Check(isc_commit_transaction(status, &tr), "commit");
  isc_detach_database(status, &h);
  // The count is compared as well, since a table cut short could match row by row.
  if (i != count || wrong != 0) {
    std::fprintf(stderr, "bench-firebird: %ld rows, %ld not as a run leaves them\n", i, wrong);
    std::exit(1);
  }
}

void Drop(const std::string& db) {
  isc_db_handle h = Attach(db);
  // Dropping needs an attachment and ends it, so there is no detach.
  Check(isc_drop_database(status, &h), "drop database");
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "create" && argc == 4) Create(argv[2], std::string(argv[3]) == "on");
  else if (command == "load" && argc == 4) Load(argv[2], std::atol(argv[3]));
  else if (command == "reset" && argc == 3) Reset(argv[2]);
  else if (command == "limit" && argc == 3) Limit(argv[2]);
  else if (command == "before" && argc == 3) Before(argv[2]);
  else if (command == "floor" && argc == 3) Floor(argv[2]);
  else if (command == "row-floor" && argc == 3) RowFloor(argv[2]);
  else if (command == "check" && argc == 4) CheckAdjusted(argv[2], std::atol(argv[3]));
  else if (command == "drop" && argc == 3) Drop(argv[2]);
  else {
    std::fprintf(stderr, "usage: bench-firebird create|load|reset|limit|before|row-floor|floor|check|drop DB [ROWS]\n");
    return 2;
  }
  return 0;
}
