/*
 * Walks a table by counting its rows rather than testing for its end, with WalkRows adding the
 * open and close around VisitRows.
 */
#include "adjust/RowWalk.h"

void WalkRows(platform::data::TTable& table, const std::function<void()>& visit) {
  table.Open();
  VisitRows(table, [&] {
    visit();
    return true;
  });
  table.Close();
}

void VisitRows(platform::data::TTable& table, const std::function<bool()>& visit) {
  table.First();
  const int n = table.RecordCount();
  for (int i = 0; i < n; ++i) {
    if (!visit()) return;
    // No step follows the last visit, so the cursor stays on a row.
    if (i + 1 < n) table.Next();
  }
}

void MoveToRow(platform::data::TTable& table, int index) {
  table.First();
  for (int i = 0; i < index && i + 1 < table.RecordCount(); ++i) table.Next();
}
