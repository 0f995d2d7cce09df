/*
 * Finds out whether the stored table would refuse a value before a run edits any row.
 * CheckBeforeWriting needs an open table; it applies the run's own AdjustRow to each row, passes
 * the result to ProblemWriting and stops at the first problem, which it throws as an error.
 */
#include "adjust/WriteCheck.h"

#include "adjust/RowWalk.h"
#include "platform/base/TextEncoding.h"

using platform::data::EDBEngineError;
using platform::data::ErrorCategory;
using platform::data::TStringField;

std::optional<WriteProblem> ProblemWriting(const RowAdjustment& adjustment, std::string_view oldCgc,
                                           const TStringField& TFornecedoresCGC,
                                           const TStringField& TFornecedoresTipo) {
  // In the order the run assigns them.
  if (adjustment.tipo && !TFornecedoresTipo.WriteRefusal().empty())
    return WriteProblem{ErrorCategory::Unsupported, TFornecedoresTipo.WriteRefusal()};
  // Only a CGC whose text would change is tested further.
  if (!adjustment.cgc || *adjustment.cgc == oldCgc) return std::nullopt;
  if (!TFornecedoresCGC.WriteRefusal().empty())
    return WriteProblem{ErrorCategory::Unsupported, TFornecedoresCGC.WriteRefusal()};
  // A width of 0 sets no limit. With 14, a CPF mask just fits, while a CNPJ mask of 18 is reported
  // as too long.
  const int width = TFornecedoresCGC.StoredWidth();
  if (width > 0 && adjustment.cgc->size() > static_cast<size_t>(width))
    return WriteProblem{ErrorCategory::ValueTooLong,
                        platform::data::ValueTooLongText(TFornecedoresCGC.FieldName(),
                                                         adjustment.cgc->size(),
                                                         static_cast<size_t>(width))};
  return std::nullopt;
}

void CheckBeforeWriting(platform::data::TTable& TFornecedores,
                        const TStringField& TFornecedoresFornecedor,
                        const TStringField& TFornecedoresCGC, const TStringField& TFornecedoresTipo) {
  // A table that takes every mask and both fields can refuse no row: no walk.
  const int width = TFornecedoresCGC.StoredWidth();
  // A stored width from 1 to 17 makes the walk necessary, since then the answer depends on which
  // masks the rows get.
  if (TFornecedoresCGC.WriteRefusal().empty() && TFornecedoresTipo.WriteRefusal().empty() &&
      (width == 0 || width >= kLongestMask))
    return;
  // The walk starts from the first row, so the current one is remembered: a run that resumes after
  // an error must go on from there.
  const int start = TFornecedores.RecNo();
  // Any edit still pending is dropped before the cursor moves.
  TFornecedores.Cancel();
  std::optional<EDBEngineError> refused;
  VisitRows(TFornecedores, [&] {
    const std::string_view cgc = TFornecedoresCGC.AsStringView();
    const auto problem = ProblemWriting(AdjustRow(cgc, TFornecedoresTipo.Value()), cgc,
                                        TFornecedoresCGC, TFornecedoresTipo);
    if (!problem) return true;
    // Read now, while the cursor is still on the refused row.
    const std::string supplier =
        platform::ToUtf8(TFornecedoresFornecedor.AsString(), TFornecedores.Encoding());
    refused.emplace(problem->category,
                    platform::data::WithDetail("The run was refused before writing any row, at " +
                                                   TFornecedoresFornecedor.FieldName() + " '" +
                                                   supplier + "'",
                                               problem->reason));
    return false;
  });
  // The position is put back before the throw, so a refusal also leaves the table on the row where
  // it was.
  MoveToRow(TFornecedores, start);
  if (refused) throw *refused;
}
