#include "adjust/SupplierComponents.h"

using platform::data::TDatabase;
using platform::data::TStringField;
using platform::data::TTable;
using platform::data::TTransIsolation;

void SetStoredValues(TDatabase& Database1) {
  Database1.SetDatabaseName(kDatabaseName);
  Database1.SetDriverName("STANDARD");
  // Emptied first, so a second call doesn't add the same parameters twice.
  Database1.Params().Clear();
  Database1.Params().Add("PATH=C:\\Halvoren\\Sistemas\\Parvel\\Dados");
  Database1.Params().Add("DEFAULT DRIVER=PARADOX");
  Database1.Params().Add("ENABLE BCD=FALSE");
  Database1.SetLoginPrompt(false);
  Database1.SetSessionName("Default");
  Database1.SetTransIsolation(TTransIsolation::tiReadCommitted);
  Database1.SetKeepConnection(true);
}

void SetStoredValues(TTable& TFornecedores, TStringField& TFornecedoresFornecedor,
                     TStringField& TFornecedoresCGC, TStringField& TFornecedoresTipo) {
  TFornecedores.SetDatabaseName(kDatabaseName);
  TFornecedores.SetTableName("Cad_Fornecedores");
  TFornecedores.SetIndexFieldNames("Fornecedor");
  // Suppliers with a null CGC are hidden from every walk over the visible rows.
  TFornecedores.SetFilter("CGC IS NOT NULL");
  TFornecedores.SetFiltered(true);

  TFornecedoresFornecedor.SetFieldName("Fornecedor");
  TFornecedoresFornecedor.SetSize(3);
  TFornecedoresFornecedor.SetDataSet(&TFornecedores);
  TFornecedoresCGC.SetFieldName("CGC");
  TFornecedoresCGC.SetSize(TStringField::kDefaultSize);
  TFornecedoresCGC.SetDataSet(&TFornecedores);
  TFornecedoresTipo.SetFieldName("Tipo");
  TFornecedoresTipo.SetSize(1);
  TFornecedoresTipo.SetDataSet(&TFornecedores);
}

SupplierComponents::SupplierComponents() {
  SetStoredValues(TFornecedores, TFornecedoresFornecedor, TFornecedoresCGC, TFornecedoresTipo);
  SetStoredValues(Database1);
}

// The table goes first, as the window destroys it before the connection. A
// close that fails here (rows that can't be written out, a failed sync) has
// no one left to tell: the table is abandoned, as TTable's own destructor does.
SupplierComponents::~SupplierComponents() {
  try {
    TFornecedores.Close();
  } catch (...) {
    TFornecedores.Abandon();
  }
}

void SupplierComponents::Loaded() { Database1.SetConnected(true); }
