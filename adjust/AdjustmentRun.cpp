#include "adjust/AdjustmentRun.h"

#include "adjust/TaxNumber.h"

std::string StoppedMessage(const RunSummary& summary) {
  return "Processo interrompido: " + std::to_string(summary.visited) + " de " +
         std::to_string(summary.toVisit) +
         " linhas gravadas; as demais ficaram como estavam.";
}

RunSummary RunAdjustment(platform::data::TTable& TFornecedores,
                         platform::data::TStringField& TFornecedoresCGC,
                         platform::data::TStringField& TFornecedoresTipo,
                         RunObserver* observer) {
  RunSummary summary;
  TFornecedores.Open();
  // The count decides how many steps; the end of the table is never tested.
  const int n = TFornecedores.RecordCount();
  summary.toVisit = n;
  for (int i = 0; i < n; ++i) {
    const std::string cgc = TFornecedoresCGC.AsString();
    const std::string D = DigitsOnly(cgc);
    TFornecedores.Edit();
    bool changed = false;
    if (const auto formatted = FormatTaxNumber(D)) {
      const auto& [masked, personType] = *formatted;
      const platform::data::FieldValue oldTipo = TFornecedoresTipo.Value();
      if (TFornecedoresTipo.IsNull()) TFornecedoresTipo.SetAsString(personType);
      TFornecedoresCGC.SetAsString(masked);
      changed = masked != cgc || !oldTipo;
      if (changed && observer != nullptr)
        observer->BeforePost(cgc, oldTipo, masked, oldTipo ? oldTipo : std::optional(personType));
    }
    // Written back in every case, changed or not.
    TFornecedores.Post();
    ++summary.visited;
    if (changed) ++summary.changed;
    if (observer != nullptr) {
      observer->Progress(summary.visited, n);
      if (i + 1 < n && observer->StopRequested()) {
        // Close writes out whatever the engine still holds of the rows before.
        TFornecedores.Close();
        summary.stopped = true;
        return summary;
      }
    }
    TFornecedores.Next();
  }
  TFornecedores.Close();
  return summary;
}
