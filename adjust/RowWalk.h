#pragma once
// Walks the visible rows of a table without editing any: no lock is taken and
// nothing is written. Opens the table, calls `visit` once per row in order,
// and closes it.

#include <functional>

#include "platform/data/TTable.h"

void WalkRows(platform::data::TTable& table, const std::function<void()>& visit);
