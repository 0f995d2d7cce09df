#include "platform/data/Driver.h"

#include <algorithm>
#include <utility>

namespace platform::data {

FieldValue& ChangedFields::Slot(size_t field) {
  if (!assigned_.at(field)) {
    assigned_[field] = true;
    ++count_;
  }
  return values_[field];
}

void ChangedFields::Assign(size_t field, std::string_view text) {
  FieldValue& value = Slot(field);
  if (value) value->assign(text);
  else value.emplace(text);
}

void ChangedFields::AssignNull(size_t field) { Slot(field).reset(); }

void ChangedFields::Clear() {
  if (count_ == 0) return;
  std::fill(assigned_.begin(), assigned_.end(), false);
  count_ = 0;
}

void ChangedFields::TakeOver(ChangedFields& newer) {
  if (count_ == 0) {
    std::swap(values_, newer.values_);
    std::swap(assigned_, newer.assigned_);
    std::swap(count_, newer.count_);
    return;
  }
  for (size_t j = 0; j < newer.FieldCount(); ++j)
    if (newer.Assigned(j)) {
      FieldValue& value = Slot(j);
      value = newer.values_[j];
    }
  newer.Clear();
}

// The doors of the Paradox cursor, in terms of each other until it moves over.
ValueView DriverCursor::Value(int index, size_t field) const {
  const std::string_view text = FieldView(index, field);
  if (text.data() == nullptr) return std::nullopt;
  return text;
}

RowValues DriverCursor::ReadRow(int index) const {
  RowValues values(Fields().size());
  for (size_t j = 0; j < values.size(); ++j)
    if (const ValueView v = Value(index, j)) values[j].emplace(*v);
  return values;
}

void DriverCursor::WriteRow(int index, const ChangedFields& changes) {
  RowValues values(changes.FieldCount());
  std::vector<uint8_t> assigned(changes.FieldCount(), 0);
  for (size_t j = 0; j < values.size(); ++j)
    if (changes.Assigned(j)) {
      values[j] = changes.Value(j);
      assigned[j] = 1;
    }
  WriteAssigned(index, values, assigned);
}

void DriverCursor::WriteRow(int index, const RowValues& values) {
  ChangedFields changes(values.size());
  for (size_t j = 0; j < values.size(); ++j) {
    if (values[j]) changes.Assign(j, *values[j]);
    else changes.AssignNull(j);
  }
  WriteRow(index, changes);
}

}  // namespace platform::data
