// The Paradox site: Cad_Fornecedores.DB in a directory of its own.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/data/Driver.h"
#include "platform/data/Errors.h"
#include "platform/data/paradox/Connection.h"
#include "tests/support/Pxlib.h"
#include "tests/reliability/Sites.h"
#include "tests/support/TempDir.h"
#include "tests/support/WorkDir.h"
#include "tools/paradox/TableWriter.h"

namespace reliability {

namespace {

namespace fs = std::filesystem;

// A missing value is written to the table as an empty string, so a blank read back has to become
// none again; null and "" both end as nullopt.
Value NoneIfEmpty(const std::optional<std::string>& v) {
  return v && !v->empty() ? v : std::nullopt;
}

// The rows are written once, to a pristine original; each Reset copies that file over the live
// table, so a run only ever changes the copy.
class ParadoxSite : public Site {
 public:
  ParadoxSite(const std::vector<Supplier>& rows, const std::string& tableDir)
      : Site(ByCode(rows)), tableDir_(tableDir.empty() ? dir_.path() : tableDir) {
    using tools::paradox::FieldType;
    fs::create_directories(dir_.file("config"));
    tools::paradox::TableOptions options;
    options.tableName = "Cad_Fornecedores";
    tools::paradox::TableWriter out(original(),
                                    {{"Fornecedor", FieldType::Alpha, 8},
                                     {"CGC", FieldType::Alpha, 20},
                                     {"Tipo", FieldType::Alpha, 1},
                                     {"Nome", FieldType::Alpha, 30}},
                                    options);
    // Rows go into the file in the caller's order, while the base class gets them sorted by code,
    // so file order and code order may differ.
    for (const Supplier& s : rows) {
      out.SetAlpha(0, s.fornecedor);
      out.SetAlpha(1, s.cgc.value_or(""));
      out.SetAlpha(2, s.tipo.value_or(""));
      out.SetAlpha(3, s.nome);
      out.AppendRow();
    }
    // The original has to be finished before Reset below copies it into place.
    out.Finish();
    testsupport::WriteHalvorenIni(tableDir_, {.tipo = "Standard", .caminho = tableDir_});
    Reset();
  }

  const char* Name() const override { return "Paradox"; }
  std::string WorkDir() const override { return tableDir_; }
  std::string TableFile() const override { return table(); }
  std::vector<std::pair<std::string, std::string>> Env() const override {
    return {{"XDG_CONFIG_HOME", dir_.file("config")}};
  }
  void Reset() override {
    // From the second reset on the table already exists, and without overwrite_existing the copy
    // would throw.
    fs::copy_file(original(), table(), fs::copy_options::overwrite_existing);
  }
  // Reads the table twice, with pxlib and with the project's own reader. An exception in either
  // becomes a test failure and leaves that list short or empty, so the caller still gets a result.
  std::vector<Supplier> Rows() override {
    std::vector<Supplier> pxlib;
    try {
      for (const testsupport::PxlibRow& r : testsupport::ReadWithPxlib(table()).rows)
        pxlib.push_back({r.at(0).value_or(""), NoneIfEmpty(r.at(1)), NoneIfEmpty(r.at(2)),
                         r.at(3).value_or("")});
    } catch (const std::exception& e) {
      ADD_FAILURE() << "pxlib can't read " << table() << ": " << e.what();
    }
    std::vector<Supplier> ours;
    try {
      ours = ReadWithOurReader();
    } catch (const std::exception& e) {
      ADD_FAILURE() << "our reader can't read " << table() << ": " << e.what();
    }
    // Compared before sorting, so the two readers must agree on the order of the records too.
    EXPECT_EQ(ours, pxlib) << "our reader and pxlib disagree";
    // Sorted by code, so callers can compare the rows by position whatever their order in the
    // file.
    return ByCode(std::move(pxlib));
  }

  std::string table() const { return tableDir_ + "/Cad_Fornecedores.DB"; }
  // Record locks don't wait on this back-end; the lock tests are the other back-ends'.
  void HoldRow(const std::string&) override { ADD_FAILURE() << "not for Paradox"; }
  void ReleaseRow() override {}

 private:
  // By default the table lies in this same directory, so the original needs a name of its own.
  std::string original() const { return dir_.file("original.bin"); }

  // Every record, in the block chain's order, through the STANDARD driver.
  std::vector<Supplier> ReadWithOurReader() const {
    platform::data::DriverParams params;
    params.path = tableDir_;
    auto connection = platform::data::paradox::Connect(params);
    auto cursor = connection->OpenCursor({"Cad_Fornecedores", "", {}, {"Fornecedor", "CGC", "Tipo", "Nome"}});
    std::vector<Supplier> rows;
    for (int i = 0; i < cursor->RecordCount(); ++i) {
      // Copies the viewed text into a string of its own and keeps null apart from empty; the push
      // below decides what each field makes of it.
      const auto text = [&](size_t field) -> platform::data::FieldValue {
        const platform::data::ValueView v = cursor->Value(i, field);
        return v ? platform::data::FieldValue(std::string(*v)) : std::nullopt;
      };
      rows.push_back({text(0).value_or(""), NoneIfEmpty(text(1)), NoneIfEmpty(text(2)), text(3).value_or("")});
    }
    return rows;
  }

  // Must stay declared before tableDir_, whose initialiser takes its path when no directory is
  // given.
  testsupport::TempDir dir_;  // the configuration folder and the original table
  std::string tableDir_;
};

}  // namespace

// Codes compare as text, so "10" comes before "9"; rows with equal codes keep their relative
// order.
std::vector<Supplier> ByCode(std::vector<Supplier> rows) {
  std::stable_sort(rows.begin(), rows.end(),
                   [](const Supplier& a, const Supplier& b) { return a.fornecedor < b.fornecedor; });
  return rows;
}

std::unique_ptr<Site> MakeParadoxSite(const std::vector<Supplier>& rows,
                                      const std::string& tableDir) {
  return std::make_unique<ParadoxSite>(rows, tableDir);
}

}  // namespace reliability
