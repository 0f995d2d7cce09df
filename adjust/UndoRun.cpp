#include "adjust/UndoRun.h"

#include <algorithm>
#include <map>
#include <set>
#include <tuple>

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
// whole. The field's own check counts bytes and the stored column's, made by
// the back-end, counts characters: the field takes the column's width or the
// longest value to restore, whichever is more, for as long as the undo runs.
class WidenedField {
 public:
  WidenedField(TStringField& field, size_t longest) : field_(field), size_(field.Size()) {
    const int width = std::max(field.StoredWidth(), static_cast<int>(longest));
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

// A row's three values.
using RowKey = std::tuple<std::string, std::string, FieldValue>;

// The rows of each supplier code, value by value, as undo goes back through
// the journal: a row a line restores moves from its new values to its old.
class RowsByValues {
 public:
  void Add(RowKey key, int row) { rows_[std::move(key)].push_back(row); }
  const std::vector<int>& Holding(const RowKey& key) const {
    static const std::vector<int> none;
    const auto it = rows_.find(key);
    return it == rows_.end() ? none : it->second;
  }
  void Move(int row, const RowKey& from, RowKey to) {
    std::vector<int>& rows = rows_[from];
    rows.erase(std::find(rows.begin(), rows.end(), row));
    Add(std::move(to), row);
  }

 private:
  std::map<RowKey, std::vector<int>> rows_;
};

// What undo does to one row: the journal lines that restore it, the latest
// first. The row must present the first one's new values; it gets the last
// one's old values.
struct RowPlan {
  std::vector<size_t> entries;
  bool handed = false;   // given to the engine: written, unless it says otherwise
  bool settled = false;  // found restored already, or changed: counted, never written
};

}  // namespace

UndoSummary UndoRun(TTable& TFornecedores, TStringField& TFornecedoresFornecedor,
                    TStringField& TFornecedoresCGC, TStringField& TFornecedoresTipo,
                    const std::vector<JournalEntry>& journal) {
  std::set<std::string> codes;
  size_t longestCgc = 0, longestTipo = 0;
  for (const JournalEntry& e : journal) {
    codes.insert(e.fornecedor);
    longestCgc = std::max(longestCgc, e.oldCgc.size());
    longestTipo = std::max(longestTipo, e.oldTipo.value_or("").size());
  }

  UndoSummary summary;
  std::vector<size_t> skipped, ambiguous;
  TFornecedores.Open();
  const WidenedField cgcWidth(TFornecedoresCGC, longestCgc);
  const WidenedField tipoWidth(TFornecedoresTipo, longestTipo);
  TFornecedores.Cancel();
  const int n = TFornecedores.RecordCount();

  // Which row each line is: the one row that holds its code and new values.
  // Lines go from the last one back, as later runs changed rows after earlier ones.
  RowsByValues rows;
  if (n > 0) {
    MoveToRow(TFornecedores, 0);
    for (int row = 0;; ++row) {
      std::string code = TFornecedoresFornecedor.AsString();
      if (codes.count(code) > 0)
        rows.Add({std::move(code), TFornecedoresCGC.AsString(), TFornecedoresTipo.Value()}, row);
      if (row + 1 >= n) break;
      TFornecedores.Next();
    }
  }
  std::map<int, RowPlan> plans;
  for (size_t i = journal.size(); i-- > 0;) {
    const JournalEntry& e = journal[i];
    const RowKey now{e.fornecedor, e.newCgc, e.newTipo}, before{e.fornecedor, e.oldCgc, e.oldTipo};
    const std::vector<int>& holding = rows.Holding(now);
    if (holding.size() == 1) {
      const int row = holding.front();
      plans[row].entries.push_back(i);
      rows.Move(row, now, before);
    } else if (holding.size() > 1) {
      ambiguous.push_back(i);  // which of them the run changed can't be told
    } else if (!rows.Holding(before).empty()) {
      ++summary.alreadyRestored;
    } else {
      skipped.push_back(i);
    }
  }

  std::vector<int> handed;  // rows given to the engine, in row order
  size_t open = plans.size();  // plans neither handed nor settled
  // A row found changed may be one the engine still held: it and every later
  // row handed over were not written. Their plans are open again, and the
  // walk goes on from that row, which now presents its stored values.
  std::set<int> foundChanged;  // rows the engine refused as changed: never tried again
  auto notWritten = [&] {
    const int failed = TFornecedores.RecNo();
    foundChanged.insert(failed);
    while (!handed.empty() && handed.back() >= failed) {
      plans[handed.back()].handed = false;
      handed.pop_back();
      ++open;
    }
  };
  auto settle = [&](RowPlan& plan, bool restoredBefore) {
    plan.settled = true;
    --open;
    if (restoredBefore) summary.alreadyRestored += static_cast<int>(plan.entries.size());
    else skipped.insert(skipped.end(), plan.entries.begin(), plan.entries.end());
  };

  if (n > 0) MoveToRow(TFornecedores, plans.empty() ? 0 : plans.begin()->first);
  for (;;) {
    while (open > 0) {
      const int row = TFornecedores.RecNo();
      const auto it = plans.find(row);
      if (it != plans.end() && !it->second.handed && !it->second.settled) {
        RowPlan& plan = it->second;
        const JournalEntry& latest = journal[plan.entries.front()];
        const JournalEntry& earliest = journal[plan.entries.back()];
        const std::string cgc = TFornecedoresCGC.AsString();
        const FieldValue tipo = TFornecedoresTipo.Value();
        if (cgc == earliest.oldCgc && tipo == earliest.oldTipo) {
          settle(plan, true);
        } else if (cgc != latest.newCgc || tipo != latest.newTipo || foundChanged.count(row) > 0) {
          settle(plan, false);  // changed by someone else since: not ours to undo
        } else {
          try {
            Restoring(TFornecedores, TFornecedoresFornecedor, "CGC", [&] {
              TFornecedores.Edit();
              TFornecedoresCGC.SetAsString(earliest.oldCgc);
            });
            // A person type the run left as it was is left alone.
            if (earliest.oldTipo != tipo)
              Restoring(TFornecedores, TFornecedoresFornecedor, "Tipo", [&] {
                if (earliest.oldTipo) TFornecedoresTipo.SetAsString(*earliest.oldTipo);
                else TFornecedoresTipo.Clear();
              });
            Restoring(TFornecedores, TFornecedoresFornecedor, "CGC, Tipo", [&] { TFornecedores.Post(); });
            plan.handed = true;
            handed.push_back(row);
            --open;
          } catch (const EDBEngineError& e) {
            // Changed by someone else since the table was opened: not ours to undo.
            if (e.Category() != ErrorCategory::RecordChanged) throw;
            TFornecedores.Cancel();
            notWritten();
            continue;
          }
        }
      }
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
  for (const int row : handed) summary.restored += static_cast<int>(plans[row].entries.size());
  std::sort(skipped.begin(), skipped.end());
  std::sort(ambiguous.begin(), ambiguous.end());
  for (const size_t i : skipped) summary.skipped.push_back(journal[i]);
  for (const size_t i : ambiguous) summary.ambiguous.push_back(journal[i]);
  return summary;
}
