// Text the SQL benches feed to the servers' own clients.
//   bench-sql-scripts csv ROWS     the rows, as COPY ... CSV reads them (no value: empty, unquoted)
//   bench-sql-scripts isql ROWS    an isql-fb script: per row an UPDATE and a COMMIT
//   bench-sql-scripts psql ROWS    a psql script: per row an UPDATE, in autocommit
// The scripts hold an UPDATE for every row whose CGC holds a value, in supplier
// order, with the values a run writes: what a user would run instead.

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "bench/SupplierRows.h"

namespace {

std::string Quoted(const std::optional<std::string>& v) {
  if (!v) return "NULL";
  std::string q = "'";
  for (const char c : *v) q += c == '\'' ? std::string("''") : std::string(1, c);
  return q + "'";
}

std::string Csv(const std::optional<std::string>& v) {
  if (!v) return "";
  return "\"" + *v + "\"";  // the rows hold no quotes
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: bench-sql-scripts csv|isql|psql ROWS\n");
    return 2;
  }
  const std::string kind = argv[1];
  const long rows = std::atol(argv[2]);
  if (kind == "psql") std::fputs("\\set ON_ERROR_STOP on\n", stdout);
  for (long i = 0; i < rows; ++i) {
    const bench::SupplierRow r = kind == "csv"
                                     ? bench::MakeSupplierRow(static_cast<std::uint64_t>(i))
                                     : bench::AdjustedSupplierRow(static_cast<std::uint64_t>(i));
    if (kind == "csv") {
      std::printf("%s,%s,%s,%s,%s,%s,%ld,%04d-%02d-%02d\n", Csv(r.fornecedor).c_str(),
                  Csv(r.nome).c_str(), Csv(r.cgc).c_str(), Csv(r.tipo).c_str(),
                  Csv(r.cidade).c_str(), Csv(r.uf).c_str(), (i % 5000) * 10,
                  2001 + static_cast<int>(i % 20), 1 + static_cast<int>(i % 12),
                  1 + static_cast<int>(i % 28));
      continue;
    }
    if (!r.cgc) continue;
    std::printf("UPDATE CAD_FORNECEDORES SET CGC = %s, TIPO = %s WHERE FORNECEDOR = %s;\n",
                Quoted(r.cgc).c_str(), Quoted(r.tipo).c_str(), Quoted(r.fornecedor).c_str());
    if (kind == "isql") std::fputs("COMMIT;\n", stdout);
  }
  return 0;
}
