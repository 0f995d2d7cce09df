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
  // Entries handed to the engine and not yet known to be written: the engine
  // may hold rows and write them out later, at the latest when the table closes.
  std::vector<std::pair<int, std::multimap<std::string, size_t>::iterator>> handed;
  std::vector<bool> taken(journal.size(), false);  // handed over, or found changed
  size_t waiting = journal.size();
  TFornecedores.Open();
  const int n = TFornecedores.RecordCount();
  int row = TFornecedores.RecNo();
  while (true) {
    try {
      for (; row < n && waiting > 0; ++row) {
        const auto [first, last] = pending.equal_range(TFornecedoresFornecedor.AsString());
        for (auto it = first; it != last; ++it) {
          const JournalEntry& entry = journal[it->second];
          if (taken[it->second]) continue;
          if (TFornecedoresCGC.AsString() != entry.newCgc || TFornecedoresTipo.Value() != entry.newTipo)
            continue;
          TFornecedores.Edit();
          TFornecedoresCGC.SetAsString(entry.oldCgc);
          if (entry.oldTipo) TFornecedoresTipo.SetAsString(*entry.oldTipo);
          else TFornecedoresTipo.Clear();
          TFornecedores.Post();
          handed.emplace_back(row, it);
          taken[it->second] = true;
          --waiting;
          break;
        }
        TFornecedores.Next();
      }
      TFornecedores.Close();
      break;
    } catch (const EDBEngineError& e) {
      // Changed by someone else since the table was opened: not ours to undo.
      // The rows handed over before it are written, it and the later ones are
      // not; the table now stands on it, showing what is stored.
      if (e.Category() != ErrorCategory::RecordChanged || !TFornecedores.Active()) throw;
      TFornecedores.Cancel();
      const int changedRow = TFornecedores.RecNo();
      // Its own entry stays pending, and is reported; the undo goes on after it.
      for (const auto& [at, it] : handed) {
        if (at < changedRow) {
          ++summary.restored;
          pending.erase(it);
        } else if (at > changedRow) {
          taken[it->second] = false;
          ++waiting;
        }
      }
      handed.clear();
      row = changedRow + 1;
      TFornecedores.Next();
    }
  }
  summary.restored += static_cast<int>(handed.size());
  for (const auto& h : handed) pending.erase(h.second);
  std::vector<size_t> left;
  for (const auto& [code, index] : pending) left.push_back(index);
  std::sort(left.begin(), left.end());
  for (const size_t i : left) summary.skipped.push_back(journal[i]);
  return summary;
}
