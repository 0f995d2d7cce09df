// Makes the bench's Paradox supplier table.
//   bench-make-paradox DIR ROWS [adjusted]
// Writes DIR/Cad_Fornecedores.DB with ROWS rows of bench/SupplierRows.h;
// "adjusted" writes them as a run leaves them.

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "bench/SupplierRows.h"
#include "tools/paradox/TableWriter.h"

using tools::paradox::FieldType;

// Fills a Paradox table row by row from the row number: each pass sets the fields by position,
// then appends the row, and Finish ends the table after the last one. Bad usage returns 2, and an
// exception from the writer returns 1 with its message.
int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) {
    std::fprintf(stderr, "usage: bench-make-paradox DIR ROWS [adjusted]\n");
    return 2;
  }
  const std::string dir = argv[1];
  const long rows = std::atol(argv[2]);
  const bool adjusted = argc == 4 && std::string(argv[3]) == "adjusted";
  try {
    tools::paradox::TableOptions options;
    options.blockSizeKiB = 4;  // 2 KiB blocks would need more than 65,535 of them for 1M rows
    options.tableName = "Cad_Fornecedores";
    // The setters below use positions in this list, so a reordering here must be repeated there.
    tools::paradox::TableWriter out(dir + "/Cad_Fornecedores.DB",
                                    {{"Fornecedor", FieldType::Alpha, bench::kFornecedorSize},
                                     {"Nome", FieldType::Alpha, bench::kNomeSize},
                                     {"CGC", FieldType::Alpha, bench::kCgcSize},
                                     {"Tipo", FieldType::Alpha, 1},
                                     {"Cidade", FieldType::Alpha, bench::kCidadeSize},
                                     {"UF", FieldType::Alpha, 2},
                                     {"Limite", FieldType::Number, 0},
                                     {"Cadastro", FieldType::Date, 0}},
                                    options);
    for (long i = 0; i < rows; ++i) {
      const auto row = static_cast<std::uint64_t>(i);
      const bench::SupplierRow r =
          adjusted ? bench::AdjustedSupplierRow(row) : bench::MakeSupplierRow(row);
      out.SetAlpha(0, r.fornecedor);
      out.SetAlpha(1, r.nome);
      // CGC and Tipo are optional: a row without a value gets no call for that field.
      if (r.cgc) out.SetAlpha(2, *r.cgc);
      if (r.tipo) out.SetAlpha(3, *r.tipo);
      out.SetAlpha(4, r.cidade);
      out.SetAlpha(5, r.uf);
      // Cycles from 0 to 49,990 in steps of 10; row 5000 starts again at 0.
      out.SetNumber(6, static_cast<double>(i % 5000) * 10.0);
      // Days stop at 28, so the date exists in every month; row 30 gets 3 July 2011.
      out.SetDate(7, 2001 + static_cast<int>(i % 20), 1 + static_cast<int>(i % 12),
                  1 + static_cast<int>(i % 28));
      out.AppendRow();
    }
    // Inside the try, so a failure here also ends with exit code 1.
    out.Finish();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench-make-paradox: %s\n", e.what());
    return 1;
  }
  return 0;
}
