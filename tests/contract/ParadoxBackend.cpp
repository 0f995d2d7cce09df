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

// The same tables made by two independent writers, so the engine is not tried only on files from
// the project's own writer.
enum class Maker { Ours, Pxlib };

class ParadoxBackend : public Backend {
 public:
  explicit ParadoxBackend(Maker maker, platform::data::paradox::HoldLimits holds = {})
      : maker_(maker), holds_(holds) {}

  Traits traits() const override {
    return Traits{.rowLocks = true, .namesDifferInCase = false, .server = false};
  }
  std::string DriverName() const override { return "STANDARD"; }
  std::vector<std::string> ParamLines() const override { return {"PATH=" + dir_.path()}; }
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
    // Fornecedor first (the key's place), then Nome when between, CGC, Tipo,
    // then the extra columns.
    struct Column {
      std::string name;
      bool alpha;
      int length;
    };
    std::vector<Column> columns = {{name("Fornecedor"), true, 3}};
    if (shape.nomeBetween) columns.push_back({name("Nome"), true, 30});
    cgcColumn_ = columns.size();
    cgcOffset_ = 0;
    for (const Column& c : columns) cgcOffset_ += static_cast<uint64_t>(c.length);
    columns.push_back({name("CGC"), true, kCgcWidth});
    columns.push_back({name("Tipo"), true, 1});
    if (shape.extraColumns) {
      columns.push_back({name("Codigo"), false, 0});
      if (!shape.nomeBetween) columns.push_back({name("Nome"), true, 30});
    }
    // Each row's values in column order.
    std::vector<testsupport::PxlibRow> values;
    int codigo = 1;
    for (const Supplier& r : rows) {
      testsupport::PxlibRow row = {r.fornecedor};
      if (shape.nomeBetween) row.push_back("Nome " + r.fornecedor);
      row.push_back(r.cgc);
      row.push_back(r.tipo);
      if (shape.extraColumns) {
        row.push_back(std::to_string(codigo++));
        if (!shape.nomeBetween) row.push_back("Nome " + r.fornecedor);
      }
      values.push_back(row);
    }
    if (maker_ == Maker::Ours) {
      using tools::paradox::FieldType;
      std::vector<tools::paradox::Column> layout;
      for (const Column& c : columns)
        layout.push_back({c.name, c.alpha ? FieldType::Alpha : FieldType::Long, c.length});
      tools::paradox::TableOptions options;
      options.keyFields = shape.keyed ? 1 : 0;
      tools::paradox::TableWriter out(Path(), layout, options);
      for (const testsupport::PxlibRow& row : values) {
        for (size_t j = 0; j < row.size(); ++j) {
          if (!row[j]) continue;
          if (columns[j].alpha) out.SetAlpha(static_cast<int>(j), *row[j]);
          else out.SetLong(static_cast<int>(j), std::stoi(*row[j]));
        }
        out.AppendRow();
      }
      out.Finish();
    } else {
      testsupport::PxlibLayout layout;
      for (const Column& c : columns) layout.columns.push_back({c.name, static_cast<char>(c.alpha ? pxfAlpha : pxfLong), c.length});
      layout.keyFields = shape.keyed ? 1 : 0;
      layout.rows = values;
      testsupport::MakeWithPxlib(Path(), layout);
    }
  }

  std::vector<Supplier> Stored() override {
    std::vector<Supplier> rows;
    for (const testsupport::PxlibRow& r : testsupport::ReadWithPxlib(Path()).rows)
      rows.push_back(Supplier{r[0].value_or(""), r[cgcColumn_], r[cgcColumn_ + 1]});
    std::sort(rows.begin(), rows.end(),
              [](const Supplier& a, const Supplier& b) { return a.fornecedor < b.fornecedor; });
    return rows;
  }

  void Hold(const std::string& fornecedor) override {
    holder_ = std::make_unique<testsupport::OtherProcessLock>(Path(), RecordOffset(fornecedor));
    // Without the lock the run would go through and blame the driver, so a failure to get it is
    // reported at once.
    if (!holder_->Locked()) throw std::runtime_error("the other user could not lock " + fornecedor);
  }
  void Release() override { holder_.reset(); }

  void Change(const std::string& fornecedor, const std::string& cgc) override {
    std::string bytes = cgc;
    bytes.resize(kCgcWidth, '\0');
    pxtest::Poke(Path(), RecordOffset(fornecedor) + cgcOffset_, bytes);
  }

 private:
  std::string Path() const { return dir_.file("Cad_Fornecedores.DB"); }

  // Fornecedor is the record's first field, and every code is unique in the file.
  uint64_t RecordOffset(const std::string& fornecedor) const {
    const std::string bytes = testsupport::ReadFile(Path());
    // find gives the first match. With the extra columns the code also stands in "Nome F03", but
    // later in the same record, so the result is still where the record starts.
    const size_t at = bytes.find(fornecedor);
    if (at == std::string::npos) throw std::runtime_error("no record " + fornecedor);
    return at;
  }

  Maker maker_;
  platform::data::paradox::HoldLimits holds_;
  size_t cgcColumn_ = 1;    // CGC's place among the columns, Tipo right after it
  uint64_t cgcOffset_ = 3;  // and its offset in a record
  testsupport::TempDir dir_;
  std::unique_ptr<testsupport::OtherProcessLock> holder_;
};

}  // namespace

Made MakeParadoxOurs() { return {std::make_unique<ParadoxBackend>(Maker::Ours), ""}; }
Made MakeParadoxPxlib() { return {std::make_unique<ParadoxBackend>(Maker::Pxlib), ""}; }
Made MakeParadoxHoldingTwoRows() {
  return {std::make_unique<ParadoxBackend>(Maker::Ours, platform::data::paradox::HoldLimits{2, 1, 2, 1}), ""};
}

}  // namespace contract
