#include "adjust/AdjustmentRun.h"

#include <algorithm>

#include "adjust/RowAdjustment.h"
#include "adjust/WriteCheck.h"
#include "platform/base/TextEncoding.h"
#include "platform/data/Errors.h"

std::string StoppedMessage(const RunSummary& summary) {
  return "Processo interrompido: " + std::to_string(summary.visited) + " de " +
         std::to_string(summary.toVisit) + " linhas visitadas, " + std::to_string(summary.written) +
         (summary.written == 1 ? " gravada" : " gravadas") + "; as demais ficaram como estavam.";
}

namespace {

// Every row from the current one on, written back, then the table closed.
RunSummary WriteEveryRow(platform::data::TTable& TFornecedores,
                         platform::data::TStringField& TFornecedoresCGC,
                         platform::data::TStringField& TFornecedoresTipo, RunObserver* observer) {
  RunSummary summary;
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

// The error with the supplier of the row the table is left on, which is the
// row it concerns, on the line after the engine's words. A table gone with
// its connection has no row to name. A row found deleted may present no
// values any more, where every visible row has a CGC: that is said instead.
platform::data::EDBEngineError NamingTheSupplier(const platform::data::EDBEngineError& e,
                                                 const platform::data::TTable& TFornecedores,
                                                 const platform::data::TStringField& TFornecedoresFornecedor,
                                                 const platform::data::TStringField& TFornecedoresCGC) {
  if (!TFornecedores.Active() || TFornecedores.RecordCount() == 0) return e;
  const std::string row =
      TFornecedoresFornecedor.IsNull() && TFornecedoresCGC.IsNull()
          ? std::string("A linha não está mais na tabela.")
          : TFornecedoresFornecedor.FieldName() + " '" +
                platform::ToUtf8(TFornecedoresFornecedor.AsString(), TFornecedores.Encoding()) + "'";
  const std::string& words = e.Message();
  const size_t firstLine = std::min(words.find('\n'), words.size());
  platform::data::EDBEngineError named(e.Category(),
                                       words.substr(0, firstLine) + "\n" + row + words.substr(firstLine),
                                       e.NativeCode(), e.SqlState());
  return named.AtRow(e.Row());
}

}  // namespace

RunSummary RunAdjustment(platform::data::TTable& TFornecedores,
                         platform::data::TStringField& TFornecedoresFornecedor,
                         platform::data::TStringField& TFornecedoresCGC,
                         platform::data::TStringField& TFornecedoresTipo,
                         RunObserver* observer) {
  TFornecedores.Open();
  // Its refusal names the supplier already.
  CheckBeforeWriting(TFornecedores, TFornecedoresFornecedor, TFornecedoresCGC, TFornecedoresTipo);
  try {
    return WriteEveryRow(TFornecedores, TFornecedoresCGC, TFornecedoresTipo, observer);
  } catch (const platform::data::EDBEngineError& e) {
    throw NamingTheSupplier(e, TFornecedores, TFornecedoresFornecedor, TFornecedoresCGC);
  }
}
