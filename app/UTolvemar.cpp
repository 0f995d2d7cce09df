#include "app/UTolvemar.h"

#include <iostream>

#include "adjust/AdjustmentRun.h"
#include "adjust/SupplierComponents.h"
#include "connection/AdjustmentChoices.h"
#include "connection/ConnectionSetup.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/LongOperation.h"

// uic names setupUi's parameter after the form, FTolvemar.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wshadow"
#include "ui_UTolvemar.h"
#pragma GCC diagnostic pop

using platform::ui::ShowMessage;

namespace {

// The run with Progresso=Sim: a progress dialog once the run proves long; its
// Cancel, or a request to close the window, stops the run after the row
// being written. Should the program be ended inside the run (the display went
// away), the run stops there too, and says so on stderr.
class WindowRunObserver : public RunObserver {
 public:
  WindowRunObserver(QWidget* window, TTable& table)
      : operation_(window, QStringLiteral("Ajustando os fornecedores:\n%1 de %2 linhas visitadas"),
                   QStringLiteral("Cancelar"), [this, &table] { StopAtEnd(table); }) {}
  void BeforePost(std::string_view, const platform::data::FieldValue&, std::string_view,
                  const platform::data::FieldValue&) override {
    ++summary_.changed;
  }
  void Progress(int done, int toVisit) override {
    summary_.visited = done;
    summary_.toVisit = toVisit;
    operation_.Step(done, toVisit);
  }
  bool StopRequested() override { return operation_.StopRequested(); }
  bool CloseRequested() const { return operation_.CloseRequested(); }

 private:
  // As a Cancel stops it: the table's Close writes out what the engine holds
  // of the rows before.
  void StopAtEnd(TTable& table) {
    table.Close();
    // Row by row every row visited is written; batched, the rows that change, by the Close.
    summary_.written = table.BatchWrites() ? summary_.changed : summary_.visited;
    summary_.stopped = true;
    std::cerr << StoppedMessage(summary_) << std::endl;
  }

  RunSummary summary_;
  platform::ui::LongOperation operation_;
};

}  // namespace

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
  if (!Choices.Progresso) {
    // The run holds the window until it ends: nothing shows progress
    // meanwhile, and it can't be cancelled.
    RunAdjustment(*TFornecedores, *TFornecedoresFornecedor, *TFornecedoresCGC, *TFornecedoresTipo);
    ShowMessage(kCompletionMessage);
    return;
  }
  RunSummary summary;
  bool closeRequested = false;
  {
    WindowRunObserver progress(Widget(), *TFornecedores);
    summary = RunAdjustment(*TFornecedores, *TFornecedoresFornecedor, *TFornecedoresCGC,
                            *TFornecedoresTipo, &progress);
    closeRequested = progress.CloseRequested();
  }
  ShowMessage(summary.stopped ? StoppedMessage(summary) : kCompletionMessage);
  // Closed as asked once the run has stopped and said so.
  if (closeRequested) Close();
}

// The choices are read once the connection is set up, so that a settings file
// that can't be read leaves them off.
void TFTolvemar::FormCreate(TObject* /*Sender*/) {
  SetUpConnection(*Database1);
  Choices = ReadAdjustmentChoices();
  TFornecedores->SetBatchWrites(Choices.Lotes);
}
