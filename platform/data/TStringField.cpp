/*
 * The field stores no row value: reads and writes go through dataSet_ to the table's current row,
 * and throw when there is no table. Field and table point at each other, so linking and unlinking
 * have to change both sides.
 */
#include "platform/data/TStringField.h"

#include "platform/data/Errors.h"
#include "platform/data/TTable.h"

namespace platform::data {

TStringField::~TStringField() {
  if (dataSet_ == nullptr) return;
  // RemoveField closes the table, which can fail; an exception leaving a destructor would end the
  // program.
  try {
    dataSet_->RemoveField(this);
  } catch (...) {
    // Closing its table failed; the field is gone from it all the same.
  }
}

void TStringField::SetFieldName(const std::string& name) {
  if (dataSet_ != nullptr && dataSet_->Active())
    throw EDatabaseError("Cannot rename field '" + fieldName_ + "' of an open dataset");
  fieldName_ = name;
}

void TStringField::SetSize(int size) {
  if (size < 1) throw EDatabaseError("Invalid size for field '" + fieldName_ + "'");
  size_ = size;
}

void TStringField::SetDataSet(TTable* table) {
  if (dataSet_ == table) return;
  if (dataSet_ != nullptr) dataSet_->RemoveField(this);
  dataSet_ = nullptr;
  // AddField throws for an open table, so dataSet_ is set only after it has returned; until then
  // the field belongs to no table.
  if (table != nullptr) table->AddField(this);
  dataSet_ = table;
}

void TStringField::ThrowNoDataSet() const {
  throw EDatabaseError("Field '" + fieldName_ + "' has no dataset");
}

void TStringField::ThrowTooLong(size_t size) const {
  throw EDBEngineError(ErrorCategory::ValueTooLong, ValueTooLongText(fieldName_, size, static_cast<size_t>(size_)));
}

std::string TStringField::AsString() const { return std::string(AsStringView()); }

// Tells a missing value from an empty text, which AsString gives as "" alike.
bool TStringField::IsNull() const {
  if (dataSet_ == nullptr) ThrowNoDataSet();
  return !dataSet_->FieldData(this).has_value();
}

int TStringField::StoredWidth() const {
  if (dataSet_ == nullptr) ThrowNoDataSet();
  return dataSet_->StoredField(this).width;
}

std::string TStringField::WriteRefusal() const {
  if (dataSet_ == nullptr) ThrowNoDataSet();
  return dataSet_->StoredField(this).writeRefusal;
}

void TStringField::Clear() {
  if (dataSet_ == nullptr) ThrowNoDataSet();
  // Clearing is an assignment of no value, made the same way as other writes to the row.
  dataSet_->SetFieldData(this, std::nullopt);
}

}  // namespace platform::data
