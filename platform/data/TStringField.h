#pragma once
// A persistent character field of a table. It reads the current row's stored
// text whole; an assigned value longer than Size is refused, never cut.

#include <string>
#include <string_view>

#include "platform/data/Driver.h"

namespace platform::data {

class TTable;

class TStringField {
 public:
  static constexpr int kDefaultSize = 20;

  TStringField() = default;
  ~TStringField();
  TStringField(const TStringField&) = delete;
  TStringField& operator=(const TStringField&) = delete;

  const std::string& FieldName() const { return fieldName_; }
  void SetFieldName(const std::string& name);
  int Size() const { return size_; }
  void SetSize(int size);
  TTable* DataSet() const { return dataSet_; }
  // The field's place among its table's fields; -1 without a table.
  int Index() const { return index_; }
  // Makes this field one of the table's persistent fields, after those it has.
  void SetDataSet(TTable* table);

  // The current row's text; "" when the field holds no value.
  std::string AsString() const;
  // The same text without a copy, for a loop over many rows. Read outside an
  // edit, it stays valid through the row's Edit and assignments, until Post,
  // Cancel, a move or Close; read during an edit, until this field is assigned.
  std::string_view AsStringView() const;
  // Sets the field of the row being edited.
  void SetAsString(std::string_view value);
  // Makes the field of the row being edited hold no value.
  void Clear();
  bool IsNull() const;
  // The current row's value, or nothing when the field holds none.
  FieldValue Value() const;
  // Of the open table's stored column: the characters it holds (0: not known),
  // and why a write to it would be refused (empty: writable).
  int StoredWidth() const;
  std::string WriteRefusal() const;

 private:
  friend class TTable;  // keeps Index

  TTable& Table() const;

  std::string fieldName_;
  int size_ = kDefaultSize;
  TTable* dataSet_ = nullptr;
  int index_ = -1;
};

}  // namespace platform::data
