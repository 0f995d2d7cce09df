#pragma once
// A working directory of the program's own: Halvoren.ini, a private engine
// configuration folder (no alias file unless a test writes one), and a
// directory for Paradox tables.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/Supplier.h"
#include "tests/support/TempDir.h"
#include "tests/support/WorkDir.h"

class Workspace {
 public:
  // Caminho is written as given; "" means the workspace's own table directory.
  explicit Workspace(const std::string& tipo = "Standard", const std::string& caminho = "");

  const std::string& Dir() const { return work_.dir(); }
  std::string TableDir() const { return work_.file("Dados"); }
  std::string ConfigDir() const { return work_.ConfigHome(); }
  void WriteAliasFile(const std::string& text) const;
  // Appends lines (such as "[Ajuste]", "Progresso=Sim") to Halvoren.ini.
  void AddSettings(const std::vector<std::string>& lines) const;
  // The environment the program needs, for a process started here.
  std::vector<std::pair<std::string, std::string>> Environment() const;

 private:
  testsupport::WorkDir work_;
  std::unique_ptr<testsupport::ScopedCwd> cwd_;
  std::unique_ptr<testsupport::ScopedEnv> config_;
  std::unique_ptr<testsupport::ScopedEnv> sysconfig_;
};


// Cad_Fornecedores.DB in dir, with these rows in this file order.
void WriteSuppliers(const std::string& dir, const std::vector<testsupport::Supplier>& rows);
// Every row, in Fornecedor order, read through the engine.
std::vector<testsupport::Supplier> ReadSuppliers(const std::string& dir);
// Rows of 11-digit numbers without a person type, in supplier-code order. The
// codes have 3 characters, the column's size: up to 900 of digits, more of
// digits and letters (which sort in that order).
std::vector<testsupport::Supplier> CpfRows(int count);
