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

TTable& TStringField::Table() const {
  if (dataSet_ == nullptr) throw EDatabaseError("Field '" + fieldName_ + "' has no dataset");
  return *dataSet_;
}

std::string TStringField::AsString() const { return std::string(AsStringView()); }

std::string_view TStringField::AsStringView() const {
  // The table keeps the presented row apart from the one being edited.
  return Table().FieldText(this).value_or(std::string_view());
}

FieldValue TStringField::Value() const {
  const ValueView text = Table().FieldText(this);
  if (!text) return std::nullopt;
  return std::string(*text);
}

bool TStringField::IsNull() const { return !Table().FieldText(this).has_value(); }

void TStringField::SetAsString(std::string_view value) {
  TTable& table = Table();
  // Cutting a value to fit would lose part of it: refuse it instead.
  if (value.size() > static_cast<size_t>(size_))
    throw EDBEngineError(ErrorCategory::ValueTooLong,
                         ValueTooLongText(fieldName_, value.size(), static_cast<size_t>(size_)));
  table.SetFieldText(this, value);
}

void TStringField::Clear() { Table().ClearField(this); }

int TStringField::StoredWidth() const { return Table().StoredField(this).width; }

std::string TStringField::WriteRefusal() const { return Table().StoredField(this).writeRefusal; }

}  // namespace platform::data
