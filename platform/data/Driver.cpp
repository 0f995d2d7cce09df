#include "platform/data/Driver.h"

#include <algorithm>
#include <utility>

namespace platform::data {

FieldValue& ChangedFields::Slot(size_t field) {
  if (assigned_.at(field) == 0) {
    assigned_[field] = 1;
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
  std::fill(assigned_.begin(), assigned_.end(), uint8_t{0});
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

}  // namespace platform::data
