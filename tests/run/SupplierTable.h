#pragma once
// Supplier tables on disk for the run's tests: written with our table writer,
// read back with pxlib, an independent reader.

#include <string>
#include <vector>

namespace testsupport {

// "" holds no value: a Paradox Alpha field can't tell the two apart.
struct SupplierRow {
  std::string fornecedor;
  std::string cgc;
  std::string tipo;
  std::string nome;
};

// Columns Fornecedor A3, CGC A<cgcSize>, Tipo A1, Nome A40, rows in the given
// (file) order.
void WriteSupplierTable(const std::string& path, const std::vector<SupplierRow>& rows,
                        int cgcSize = 20);

// Every row in file order, read with pxlib.
std::vector<SupplierRow> ReadSupplierTable(const std::string& path);

// The row of that supplier code; fails the test when it is not there exactly once.
SupplierRow RowOf(const std::vector<SupplierRow>& rows, const std::string& fornecedor);

}  // namespace testsupport
