#include "adjust/UndoRun.h"

#include <algorithm>
#include <map>

#include "adjust/RowWalk.h"
#include "platform/base/TextEncoding.h"
#include "platform/data/Errors.h"

using platform::data::EDBEngineError;
using platform::data::ErrorCategory;
using platform::data::FieldValue;
using platform::data::TStringField;
using platform::data::TTable;

namespace {

// The run read each old value whole, so undo must be able to write it back
// whole: the field takes the stored column's width (or, where the back-end
// doesn't tell it, the longest value to restore) for as long as the undo runs.
class WidenedField {
 public:
  WidenedField(TStringField& field, size_t longest) : field_(field), size_(field.Size()) {
    const int width = field.StoredWidth() > 0 ? field.StoredWidth() : static_cast<int>(longest);
    if (width > size_) field.SetSize(width);
  }
  ~WidenedField() { field_.SetSize(size_); }
  WidenedField(const WidenedField&) = delete;
  WidenedField& operator=(const WidenedField&) = delete;

 private:
  TStringField& field_;
  int size_;
};

// Runs one step of restoring a row; an error names the supplier and the field.
template <class Step>
void Restoring(const TTable& table, const TStringField& fornecedor, const std::string& fields, Step&& step) {
  try {
    step();
  } catch (const EDBEngineError& e) {
    if (e.Category() == ErrorCategory::RecordChanged) throw;
    const std::string supplier = table.Active() ? platform::ToUtf8(fornecedor.AsString(), table.Encoding()) : "";
    EDBEngineError named(e.Category(),
                         platform::data::WithDetail("Undo stopped at " + fornecedor.FieldName() + " '" +
                                                        supplier + "', field " + fields,
                                                    e.Message()),
                         e.NativeCode(), e.SqlState());
    throw named.AtRow(e.Row());
  }
}

}  // namespace

UndoSummary UndoRun(TTable& TFornecedores, TStringField& TFornecedoresFornecedor,
                    TStringField& TFornecedoresCGC, TStringField& TFornecedoresTipo,
                    const std::vector<JournalEntry>& journal) {
  // Pending entries by supplier code; a code may appear more than once.
  std::multimap<std::string, size_t> pending;
  size_t longestCgc = 0, longestTipo = 0;
  for (size_t i = 0; i < journal.size(); ++i) {
    pending.emplace(journal[i].fornecedor, i);
    longestCgc = std::max(longestCgc, journal[i].oldCgc.size());
    longestTipo = std::max(longestTipo, journal[i].oldTipo.value_or("").size());
  }

  UndoSummary summary;
  TFornecedores.Open();
  const WidenedField cgcWidth(TFornecedoresCGC, longestCgc);
  const WidenedField tipoWidth(TFornecedoresTipo, longestTipo);
  struct Restored {
    int row;
    size_t entry;
  };
  std::vector<Restored> restored;  // handed to the engine, in row order
  // A row found changed may be one the engine still held: it and every later
  // row handed over were not written. Their entries are pending again, and the
  // walk goes on from that row, which now presents its stored values.
  std::vector<bool> foundChanged;  // rows the engine refused as changed: never tried again
  auto notWritten = [&] {
    const int failed = TFornecedores.RecNo();
    foundChanged.at(static_cast<size_t>(failed)) = true;
    while (!restored.empty() && restored.back().row >= failed) {
      const size_t entry = restored.back().entry;
      pending.emplace(journal[entry].fornecedor, entry);
      restored.pop_back();
    }
  };

  TFornecedores.Cancel();
  MoveToRow(TFornecedores, 0);
  const int n = TFornecedores.RecordCount();
  foundChanged.assign(static_cast<size_t>(std::max(n, 1)), false);
  for (;;) {
    while (n > 0 && !pending.empty()) {
      const int row = TFornecedores.RecNo();
      const std::string cgc = TFornecedoresCGC.AsString();
      const FieldValue tipo = TFornecedoresTipo.Value();
      const auto [first, last] = pending.equal_range(TFornecedoresFornecedor.AsString());
      bool retry = false;
      for (auto it = first; it != last; ++it) {
        const JournalEntry& entry = journal[it->second];
        if (cgc == entry.oldCgc && tipo == entry.oldTipo) {
          ++summary.alreadyRestored;
          pending.erase(it);
          break;
        }
        if (cgc != entry.newCgc || tipo != entry.newTipo || foundChanged[static_cast<size_t>(row)])
          continue;
        try {
          Restoring(TFornecedores, TFornecedoresFornecedor, "CGC", [&] {
            TFornecedores.Edit();
            TFornecedoresCGC.SetAsString(entry.oldCgc);
          });
          // A person type the run left as it was is left alone.
          if (entry.oldTipo != entry.newTipo)
            Restoring(TFornecedores, TFornecedoresFornecedor, "Tipo", [&] {
              if (entry.oldTipo) TFornecedoresTipo.SetAsString(*entry.oldTipo);
              else TFornecedoresTipo.Clear();
            });
          Restoring(TFornecedores, TFornecedoresFornecedor, "CGC, Tipo", [&] { TFornecedores.Post(); });
        } catch (const EDBEngineError& e) {
          // Changed by someone else since the table was opened: not ours to undo.
          if (e.Category() != ErrorCategory::RecordChanged) throw;
          TFornecedores.Cancel();
          notWritten();
          retry = true;
          break;
        }
        restored.push_back({row, it->second});
        pending.erase(it);
        break;
      }
      if (retry) continue;
      if (row + 1 >= n) break;
      TFornecedores.Next();
    }
    try {
      Restoring(TFornecedores, TFornecedoresFornecedor, "CGC, Tipo", [&] { TFornecedores.Close(); });
      break;
    } catch (const EDBEngineError& e) {
      if (e.Category() != ErrorCategory::RecordChanged) throw;
      notWritten();
    }
  }
  summary.restored = static_cast<int>(restored.size());
  std::vector<size_t> left;
  for (const auto& [code, index] : pending) left.push_back(index);
  std::sort(left.begin(), left.end());
  for (const size_t i : left) summary.skipped.push_back(journal[i]);
  return summary;
}
