#include "app/UTolvemar.h"

#include "adjust/AdjustmentRun.h"
#include "adjust/SupplierComponents.h"
#include "connection/ConnectionSetup.h"
#include "platform/ui/Dialogs.h"

// uic names setupUi's parameter after the form, FTolvemar.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wshadow"
#include "ui_UTolvemar.h"
#pragma GCC diagnostic pop

using platform::ui::ShowMessage;

TFTolvemar* FTolvemar = nullptr;

TFTolvemar::TFTolvemar() {
  Publish("Button1Click", &TFTolvemar::Button1Click);
  Publish("FormCreate", &TFTolvemar::FormCreate);
}

// The stored description: the window and Button1 from resources/UTolvemar.ui,
// then the table with its fields, then the connection.
void TFTolvemar::ReadComponents() {
  ReadDescription<Ui::TFTolvemar>();
  Button1 = FindButton("Button1");
  TFornecedores = CreateComponent<TTable>("TFornecedores");
  TFornecedoresFornecedor = CreateComponent<TStringField>("TFornecedoresFornecedor");
  TFornecedoresCGC = CreateComponent<TStringField>("TFornecedoresCGC");
  TFornecedoresTipo = CreateComponent<TStringField>("TFornecedoresTipo");
  SetStoredValues(*TFornecedores, *TFornecedoresFornecedor, *TFornecedoresCGC,
                  *TFornecedoresTipo);
  Database1 = CreateComponent<TDatabase>("Database1");
  SetStoredValues(*Database1);
}

// Database1 is stored as connected.
void TFTolvemar::Loaded() { Database1->SetConnected(true); }

void TFTolvemar::Button1Click(TObject* /*Sender*/) {
  RunAdjustment(*TFornecedores, *TFornecedoresFornecedor, *TFornecedoresCGC, *TFornecedoresTipo);
  ShowMessage(kCompletionMessage);
}

void TFTolvemar::FormCreate(TObject* /*Sender*/) { SetUpConnection(*Database1); }
