#pragma once
// Walks the visible rows of a table without editing any: no lock is taken and
// nothing is written.

#include <functional>

#include "platform/data/TTable.h"

// Opens the table, calls `visit` once per row in order, and closes it.
void WalkRows(platform::data::TTable& table, const std::function<void()>& visit);

// On the open table: from the first row, calls `visit` once per row in order
// until it returns false. The table is left on the last row visited.
void VisitRows(platform::data::TTable& table, const std::function<bool()>& visit);

// Moves the open table to row `index` (0-based), from the first row.
void MoveToRow(platform::data::TTable& table, int index);
