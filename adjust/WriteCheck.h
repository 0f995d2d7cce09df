#pragma once
// What the stored table allows, checked before a run writes its first row:
// a column that can't be written (an index or key over it, a read-only
// column) or one too narrow for a mask is found here, not at the row that
// first changes it.

#include <optional>
#include <string>

#include "adjust/RowAdjustment.h"
#include "platform/data/Errors.h"
#include "platform/data/TStringField.h"
#include "platform/data/TTable.h"

struct WriteProblem {
  platform::data::ErrorCategory category;
  std::string reason;  // the engine's words
};

// Why the stored table would refuse `adjustment` of the current row, whose CGC
// reads `oldCgc`; nothing when it can be written. Only the fields that change
// are written, so only those are asked.
std::optional<WriteProblem> ProblemWriting(const RowAdjustment& adjustment, std::string_view oldCgc,
                                           const platform::data::TStringField& TFornecedoresCGC,
                                           const platform::data::TStringField& TFornecedoresTipo);

// Walks every row of the open table, without locking or writing, and throws
// EDBEngineError naming the first supplier whose adjustment would be refused.
// A pending edit is given up; the table is left on the row it was on. When
// the stored columns can refuse no value of the rule, no row is read.
void CheckBeforeWriting(platform::data::TTable& TFornecedores,
                        const platform::data::TStringField& TFornecedoresFornecedor,
                        const platform::data::TStringField& TFornecedoresCGC,
                        const platform::data::TStringField& TFornecedoresTipo);
