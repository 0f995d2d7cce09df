#include "adjust/AdjustmentRun.h"

#include "adjust/TaxNumber.h"

RunSummary RunAdjustment(platform::data::TTable& TFornecedores,
                         platform::data::TStringField& TFornecedoresCGC,
                         platform::data::TStringField& TFornecedoresTipo) {
  RunSummary summary;
  TFornecedores.Open();
  // The count decides how many steps; the end of the table is never tested.
  const int n = TFornecedores.RecordCount();
  for (int i = 0; i < n; ++i) {
    const std::string cgc = TFornecedoresCGC.AsString();
    const std::string D = DigitsOnly(cgc);
    TFornecedores.Edit();
    bool changed = false;
    if (const auto formatted = FormatTaxNumber(D)) {
      const auto& [masked, personType] = *formatted;
      if (TFornecedoresTipo.IsNull()) {
        TFornecedoresTipo.SetAsString(personType);
        changed = true;
      }
      if (masked != cgc) changed = true;
      TFornecedoresCGC.SetAsString(masked);
    }
    // Written back in every case, changed or not.
    TFornecedores.Post();
    ++summary.visited;
    if (changed) ++summary.changed;
    TFornecedores.Next();
  }
  TFornecedores.Close();
  return summary;
}
