#pragma once
// The supplier register as the program sees it: the connection Database1 and
// the table TFornecedores with its three persistent fields, with their stored
// values. The window owns these components; the command-line program owns an
// instance of this struct.

#include "platform/data/TDatabase.h"
#include "platform/data/TStringField.h"
#include "platform/data/TTable.h"

inline constexpr const char* kDatabaseName = "Vevarivov";

void SetStoredValues(platform::data::TDatabase& Database1);
void SetStoredValues(platform::data::TTable& TFornecedores,
                     platform::data::TStringField& TFornecedoresFornecedor,
                     platform::data::TStringField& TFornecedoresCGC,
                     platform::data::TStringField& TFornecedoresTipo);

// The components in the window's creation order: the table with its fields,
// then the connection. Database1 is stored as connected: call Loaded() once
// the stored values are in, to open it.
struct SupplierComponents {
  platform::data::TTable TFornecedores;
  platform::data::TStringField TFornecedoresFornecedor;
  platform::data::TStringField TFornecedoresCGC;
  platform::data::TStringField TFornecedoresTipo;
  platform::data::TDatabase Database1;

  SupplierComponents();
  ~SupplierComponents();
  void Loaded();
};
