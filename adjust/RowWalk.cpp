#include "adjust/RowWalk.h"

void WalkRows(platform::data::TTable& table, const std::function<void()>& visit) {
  table.Open();
  const int n = table.RecordCount();
  for (int i = 0; i < n; ++i) {
    visit();
    table.Next();
  }
  table.Close();
}
