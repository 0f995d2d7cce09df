#include "adjust/AdjustmentRun.h"

#include "adjust/RowAdjustment.h"
#include "adjust/WriteCheck.h"

std::string StoppedMessage(const RunSummary& summary) {
  return "Processo interrompido: " + std::to_string(summary.visited) + " de " +
         std::to_string(summary.toVisit) + " linhas visitadas, " + std::to_string(summary.written) +
         (summary.written == 1 ? " gravada" : " gravadas") + "; as demais ficaram como estavam.";
}

RunSummary RunAdjustment(platform::data::TTable& TFornecedores,
                         platform::data::TStringField& TFornecedoresFornecedor,
                         platform::data::TStringField& TFornecedoresCGC,
                         platform::data::TStringField& TFornecedoresTipo,
                         RunObserver* observer) {
  RunSummary summary;
  TFornecedores.Open();
  CheckBeforeWriting(TFornecedores, TFornecedoresFornecedor, TFornecedoresCGC, TFornecedoresTipo);
  // The count decides how many steps; the end of the table is never tested.
  const int n = TFornecedores.RecordCount();
  summary.toVisit = n;
  for (int i = 0; i < n; ++i) {
    // Read in place: the row's text stays as presented until Post.
    const std::string_view cgc = TFornecedoresCGC.AsStringView();
    const platform::data::FieldValue tipo = TFornecedoresTipo.Value();
    const RowAdjustment adjustment = AdjustRow(cgc, tipo);
    TFornecedores.Edit();
    if (adjustment.tipo) TFornecedoresTipo.SetAsString(*adjustment.tipo);
    if (adjustment.cgc) TFornecedoresCGC.SetAsString(*adjustment.cgc);
    const bool changed = adjustment.Changes(cgc);
    if (changed && observer != nullptr) {
      // What the fields now hold, as just assigned: not read back, which
      // would copy Tipo for every changed row.
      const std::string_view newCgc = adjustment.cgc ? adjustment.cgc->View() : cgc;
      observer->BeforePost(cgc, tipo, newCgc, adjustment.tipo ? adjustment.tipo : tipo);
    }
    // Written back in every case, changed or not.
    TFornecedores.Post();
    ++summary.visited;
    if (changed) ++summary.changed;
    // Row by row, a Post that returns has written its row; batched, only the
    // rows that change are written, by the Close at the latest.
    if (!TFornecedores.BatchWrites()) ++summary.written;
    if (observer != nullptr) {
      observer->Progress(summary.visited, n);
      if (i + 1 < n && observer->StopRequested()) {
        // Close writes out whatever the engine still holds of the rows before.
        TFornecedores.Close();
        if (TFornecedores.BatchWrites()) summary.written = summary.changed;
        summary.stopped = true;
        return summary;
      }
    }
    TFornecedores.Next();
  }
  TFornecedores.Close();
  if (TFornecedores.BatchWrites()) summary.written = summary.changed;
  return summary;
}
