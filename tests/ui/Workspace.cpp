/*
 * Prepares the directories, settings file, current directory and environment variables that a
 * window test runs in, and writes and reads back its supplier table. A Workspace has to exist
 * before the form is created, because the form's start-up already uses the configured connection.
 */
#include "tests/ui/Workspace.h"

#include <filesystem>

#include "platform/data/TDatabase.h"
#include "platform/data/TStringField.h"
#include "platform/data/TTable.h"
#include "tools/paradox/TableWriter.h"

Workspace::Workspace(const std::string& tipo, const std::string& caminho) {
  std::filesystem::create_directories(TableDir());
  std::filesystem::create_directories(work_.file("etc"));
  // An empty caminho points the settings at TableDir(); a test can pass an alias name instead.
  work_.WriteSettings({.tipo = tipo, .caminho = caminho.empty() ? TableDir() : caminho});
  cwd_ = std::make_unique<testsupport::ScopedCwd>(Dir());
  config_ = std::make_unique<testsupport::ScopedEnv>("XDG_CONFIG_HOME", ConfigDir());
  sysconfig_ = std::make_unique<testsupport::ScopedEnv>("AJUSTAR_CGC_SYSCONFDIR", work_.file("etc"));
}

void Workspace::WriteAliasFile(const std::string& text) const {
  work_.WriteAliases(text);
}

// The lines go at the end of the file, so a key needs its section header before it, as in
// "[Ajuste]", "Progresso=Sim".
void Workspace::AddSettings(const std::vector<std::string>& lines) const {
  std::string text = testsupport::ReadFile(work_.file("Halvoren.ini"));
  for (const std::string& line : lines) text += line + "\r\n";
  testsupport::WriteFile(work_.file("Halvoren.ini"), text);
}

std::vector<std::pair<std::string, std::string>> Workspace::Environment() const {
  return {{"XDG_CONFIG_HOME", ConfigDir()}, {"AJUSTAR_CGC_SYSCONFDIR", work_.file("etc")}};
}

void WriteSuppliers(const std::string& dir, const std::vector<testsupport::Supplier>& rows) {
  using tools::paradox::FieldType;
  tools::paradox::TableWriter out(dir + "/Cad_Fornecedores.DB",
                                  {{"Fornecedor", FieldType::Alpha, 3},
                                   {"CGC", FieldType::Alpha, 20},
                                   {"Tipo", FieldType::Alpha, 1}});
  for (const testsupport::Supplier& row : rows) {
    out.SetAlpha(0, row.fornecedor);
    // A missing value is written as empty text, which ReadSuppliers gives back as nullopt.
    out.SetAlpha(1, row.cgc.value_or(""));
    out.SetAlpha(2, row.tipo.value_or(""));
    out.AppendRow();
  }
  out.Finish();
}

std::vector<testsupport::Supplier> ReadSuppliers(const std::string& dir) {
  using namespace platform::data;
  TDatabase database;
  // The table finds this connection by name, so both must say "ReadBack".
  database.SetDatabaseName("ReadBack");
  database.SetDriverName("STANDARD");
  database.Params().Add("PATH=" + dir);
  TTable table;
  TStringField fornecedor, cgc, tipo;
  table.SetDatabaseName("ReadBack");
  table.SetTableName("Cad_Fornecedores");
  // Rows come back sorted by code, whatever order they were written in: 002, 001 reads as 001,
  // 002.
  table.SetIndexFieldNames("Fornecedor");
  for (auto [field, name] : {std::pair{&fornecedor, "Fornecedor"}, {&cgc, "CGC"}, {&tipo, "Tipo"}}) {
    field->SetFieldName(name);
    field->SetDataSet(&table);
  }
  const auto value = [](const TStringField& f) {
    return f.IsNull() ? std::nullopt : std::optional<std::string>(f.AsString());
  };
  std::vector<testsupport::Supplier> rows;
  table.Open();
  for (int i = 0; i < table.RecordCount(); ++i) {
    rows.push_back({value(fornecedor).value_or(""), value(cgc), value(tipo)});
    table.Next();
  }
  table.Close();
  return rows;
}

std::vector<testsupport::Supplier> CpfRows(int count) {
  static const std::string kDigits =
      "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  // Up to 900 rows get the codes 100 to 999. Larger counts use base 62 from 000, so i = 19999
  // gives "5CZ"; past 238,328 rows the codes would repeat.
  const int base = count <= 900 ? 10 : static_cast<int>(kDigits.size());
  const int first = count <= 900 ? 100 : 0;
  std::vector<testsupport::Supplier> rows;
  for (int i = 0; i < count; ++i) {
    const int n = first + i;
    const std::string code = {kDigits[n / (base * base) % base], kDigits[n / base % base],
                              kDigits[n % base]};
    // Adding 100 keeps the leading zero: i = 7 gives "107", then "07".
    const std::string last2 = std::to_string(100 + i % 100).substr(1);
    rows.push_back({code, "123456789" + last2, {}});
  }
  return rows;
}
