/*
 * Merges newer field changes into older ones: an empty older set swaps contents, otherwise
 * assigned newer values overwrite theirs and the rest stay.
 */
#include "platform/data/Driver.h"

#include <algorithm>
#include <utility>

namespace platform::data {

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
