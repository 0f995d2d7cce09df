#pragma once
// The main window "Ajustar CGC": one button that runs the adjustment.

#include "connection/AdjustmentChoices.h"
#include "platform/data/TDatabase.h"
#include "platform/data/TStringField.h"
#include "platform/data/TTable.h"
#include "platform/ui/TButton.h"
#include "platform/ui/TForm.h"

using platform::data::TDatabase;
using platform::data::TStringField;
using platform::data::TTable;
using platform::ui::TButton;
using platform::ui::TForm;
using platform::ui::TObject;

class TFTolvemar : public TForm {
 public:
  TButton* Button1 = nullptr;
  TTable* TFornecedores = nullptr;
  TStringField* TFornecedoresFornecedor = nullptr;
  TStringField* TFornecedoresCGC = nullptr;
  TDatabase* Database1 = nullptr;
  TStringField* TFornecedoresTipo = nullptr;
  void Button1Click(TObject* Sender);
  void FormCreate(TObject* Sender);

  TFTolvemar();

  // [Ajuste] of the settings file, read by FormCreate.
  AdjustmentChoices Choices;

 protected:
  void ReadComponents() override;
  void Loaded() override;
};

extern TFTolvemar* FTolvemar;
