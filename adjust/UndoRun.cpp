#include "adjust/UndoRun.h"

#include <algorithm>
#include <map>

#include "platform/data/Errors.h"

using platform::data::EDBEngineError;
using platform::data::ErrorCategory;

UndoSummary UndoRun(platform::data::TTable& TFornecedores,
                    platform::data::TStringField& TFornecedoresFornecedor,
                    platform::data::TStringField& TFornecedoresCGC,
                    platform::data::TStringField& TFornecedoresTipo,
                    const std::vector<JournalEntry>& journal) {
  // Pending entries by supplier code; a code may appear more than once.
  std::multimap<std::string, size_t> pending;
  for (size_t i = 0; i < journal.size(); ++i) pending.emplace(journal[i].fornecedor, i);

  UndoSummary summary;
  TFornecedores.Open();
  const int n = TFornecedores.RecordCount();
  for (int row = 0; row < n && !pending.empty(); ++row) {
    const auto [first, last] = pending.equal_range(TFornecedoresFornecedor.AsString());
    for (auto it = first; it != last; ++it) {
      const JournalEntry& entry = journal[it->second];
      if (TFornecedoresCGC.AsString() != entry.newCgc || TFornecedoresTipo.Value() != entry.newTipo)
        continue;
      // Changed by someone else since the table was opened: not ours to undo.
      // The SQL back-ends find that at Edit, Paradox at Post.
      try {
        TFornecedores.Edit();
        TFornecedoresCGC.SetAsString(entry.oldCgc);
        if (entry.oldTipo) TFornecedoresTipo.SetAsString(*entry.oldTipo);
        else TFornecedoresTipo.Clear();
        TFornecedores.Post();
      } catch (const EDBEngineError& e) {
        if (e.Category() != ErrorCategory::RecordChanged) throw;
        TFornecedores.Cancel();
        break;
      }
      ++summary.restored;
      pending.erase(it);
      break;
    }
    TFornecedores.Next();
  }
  TFornecedores.Close();
  std::vector<size_t> left;
  for (const auto& [code, index] : pending) left.push_back(index);
  std::sort(left.begin(), left.end());
  for (const size_t i : left) summary.skipped.push_back(journal[i]);
  return summary;
}
