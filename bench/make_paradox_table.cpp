// Makes the bench's Paradox supplier table.
//   bench-make-paradox DIR ROWS [adjusted] [shuffled]
// Writes DIR/Cad_Fornecedores.DB with ROWS rows of bench/SupplierRows.h;
// "adjusted" writes them as a run leaves them; "shuffled" stores them out of
// Fornecedor order, as an unkeyed table filled over the years holds them
// (slot i holds row i * step mod ROWS, the step prime to ROWS).

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <numeric>
#include <string>

#include "bench/SupplierRows.h"
#include "tools/paradox/TableWriter.h"

using tools::paradox::FieldType;

int main(int argc, char** argv) {
  bool adjusted = false, shuffled = false;
  for (int i = 3; i < argc; ++i) {
    const std::string option = argv[i];
    adjusted = adjusted || option == "adjusted";
    shuffled = shuffled || option == "shuffled";
    if (option != "adjusted" && option != "shuffled") argc = 0;
  }
  if (argc < 3 || argc > 5) {
    std::fprintf(stderr, "usage: bench-make-paradox DIR ROWS [adjusted] [shuffled]\n");
    return 2;
  }
  const std::string dir = argv[1];
  const long rows = std::atol(argv[2]);
  // A step near the golden ratio of the table spreads neighbours far apart.
  std::uint64_t step = 1;
  if (shuffled && rows > 1) {
    step = static_cast<std::uint64_t>(static_cast<double>(rows) * 0.6180339887) | 1;
    while (std::gcd(step, static_cast<std::uint64_t>(rows)) != 1) step += 2;
  }
  try {
    tools::paradox::TableOptions options;
    options.blockSizeKiB = 4;  // 2 KiB blocks would need more than 65,535 of them for 1M rows
    options.tableName = "Cad_Fornecedores";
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
      const auto row = static_cast<std::uint64_t>(i) * step % static_cast<std::uint64_t>(rows);
      const bench::SupplierRow r =
          adjusted ? bench::AdjustedSupplierRow(row) : bench::MakeSupplierRow(row);
      out.SetAlpha(0, r.fornecedor);
      out.SetAlpha(1, r.nome);
      if (r.cgc) out.SetAlpha(2, *r.cgc);
      if (r.tipo) out.SetAlpha(3, *r.tipo);
      out.SetAlpha(4, r.cidade);
      out.SetAlpha(5, r.uf);
      out.SetNumber(6, static_cast<double>(row % 5000) * 10.0);
      out.SetDate(7, 2001 + static_cast<int>(row % 20), 1 + static_cast<int>(row % 12),
                  1 + static_cast<int>(row % 28));
      out.AppendRow();
    }
    out.Finish();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench-make-paradox: %s\n", e.what());
    return 1;
  }
  return 0;
}
