// Paradox tables in a directory of their own, made by our table writer or by
// pxlib, and read back by pxlib. The other user is another process holding the
// engine's lock on a record, or writing the file's bytes the way a program
// that ignores the locks would.

#include <algorithm>
#include <stdexcept>

#include "platform/data/paradox/Connection.h"
#include "tests/contract/Backend.h"
#include "tests/paradox/Files.h"
#include "tests/support/Pxlib.h"
#include "tests/support/OtherProcessLock.h"
#include "tests/support/TempDir.h"
#include "tools/paradox/TableWriter.h"

namespace contract {

namespace {

enum class Maker { Ours, Pxlib };

class ParadoxBackend : public Backend {
 public:
  explicit ParadoxBackend(Maker maker, platform::data::paradox::HoldLimits holds = {})
      : maker_(maker), holds_(holds) {}

  Traits traits() const override {
    return Traits{.rowLocks = true, .namesDifferInCase = false, .server = false};
  }
  std::string DriverName() const override { return "STANDARD"; }
  platform::data::DriverParams Params() const override {
    return platform::data::ParseDriverParams({"PATH=" + dir_.path()});
  }
  std::unique_ptr<platform::data::DriverConnection> Connect(
      const platform::data::DriverParams& params) const override {
    return std::make_unique<platform::data::paradox::Connection>(*params.path, holds_);
  }

  void CreateTable(const Shape& shape, const std::vector<Supplier>& given) override {
    std::vector<Supplier> rows = given;
    if (shape.keyed)  // a keyed table holds its rows in key order
      std::sort(rows.begin(), rows.end(),
                [](const Supplier& a, const Supplier& b) { return a.fornecedor < b.fornecedor; });
    const auto name = [&](const char* mixed) {
      std::string s = mixed;
      if (!shape.mixedCase)
        for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      return s;
    };
    if (maker_ == Maker::Ours) {
      using tools::paradox::FieldType;
      std::vector<tools::paradox::Column> columns = {{name("Fornecedor"), FieldType::Alpha, 3},
                                                     {name("CGC"), FieldType::Alpha, kCgcWidth},
                                                     {name("Tipo"), FieldType::Alpha, 1}};
      if (shape.extraColumns) {
        columns.push_back({name("Codigo"), FieldType::Long, 0});
        columns.push_back({name("Nome"), FieldType::Alpha, 30});
      }
      tools::paradox::TableOptions options;
      options.keyFields = shape.keyed ? 1 : 0;
      tools::paradox::TableWriter out(Path(), columns, options);
      int codigo = 1;
      for (const Supplier& r : rows) {
        out.SetAlpha(0, r.fornecedor);
        if (r.cgc) out.SetAlpha(1, *r.cgc);
        if (r.tipo) out.SetAlpha(2, *r.tipo);
        if (shape.extraColumns) {
          out.SetLong(3, codigo++);
          out.SetAlpha(4, "Nome " + r.fornecedor);
        }
        out.AppendRow();
      }
      out.Finish();
    } else {
      testsupport::PxlibLayout layout;
      layout.columns = {{name("Fornecedor"), pxfAlpha, 3}, {name("CGC"), pxfAlpha, kCgcWidth},
                        {name("Tipo"), pxfAlpha, 1}};
      if (shape.extraColumns) {
        layout.columns.push_back({name("Codigo"), pxfLong, 0});
        layout.columns.push_back({name("Nome"), pxfAlpha, 30});
      }
      layout.keyFields = shape.keyed ? 1 : 0;
      int codigo = 1;
      for (const Supplier& r : rows) {
        testsupport::PxlibRow row = {r.fornecedor, r.cgc, r.tipo};
        if (shape.extraColumns) {
          row.push_back(std::to_string(codigo++));
          row.push_back("Nome " + r.fornecedor);
        }
        layout.rows.push_back(row);
      }
      testsupport::MakeWithPxlib(Path(), layout);
    }
  }

  std::vector<Supplier> Stored() override {
    std::vector<Supplier> rows;
    for (const testsupport::PxlibRow& r : testsupport::ReadWithPxlib(Path()).rows)
      rows.push_back(Supplier{r[0].value_or(""), r[1], r[2]});
    std::sort(rows.begin(), rows.end(),
              [](const Supplier& a, const Supplier& b) { return a.fornecedor < b.fornecedor; });
    return rows;
  }

  void Hold(const std::string& fornecedor) override {
    holder_ = std::make_unique<testsupport::OtherProcessLock>(Path(), RecordOffset(fornecedor));
    if (!holder_->Locked()) throw std::runtime_error("the other user could not lock " + fornecedor);
  }
  void Release() override { holder_.reset(); }

  void Change(const std::string& fornecedor, const std::string& cgc) override {
    std::string bytes = cgc;
    bytes.resize(kCgcWidth, '\0');
    pxtest::Poke(Path(), RecordOffset(fornecedor) + 3, bytes);  // CGC follows Fornecedor A3
  }

 private:
  std::string Path() const { return dir_.file("Cad_Fornecedores.DB"); }

  // Fornecedor is the record's first field, and every code is unique in the file.
  uint64_t RecordOffset(const std::string& fornecedor) const {
    const std::string bytes = testsupport::ReadFile(Path());
    const size_t at = bytes.find(fornecedor);
    if (at == std::string::npos) throw std::runtime_error("no record " + fornecedor);
    return at;
  }

  Maker maker_;
  platform::data::paradox::HoldLimits holds_;
  testsupport::TempDir dir_;
  std::unique_ptr<testsupport::OtherProcessLock> holder_;
};

}  // namespace

Made MakeParadoxOurs() { return {std::make_unique<ParadoxBackend>(Maker::Ours), ""}; }
Made MakeParadoxPxlib() { return {std::make_unique<ParadoxBackend>(Maker::Pxlib), ""}; }
Made MakeParadoxHoldingTwoRows() {
  return {std::make_unique<ParadoxBackend>(Maker::Ours, platform::data::paradox::HoldLimits{2, 1}), ""};
}

}  // namespace contract
