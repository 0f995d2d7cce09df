#include "app/UTolvemar.h"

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

// The run in the window: a progress dialog once the run proves long; its
// Cancel, or a request to close the window, stops the run after the row
// being written.
class WindowRunObserver : public RunObserver {
 public:
  explicit WindowRunObserver(QWidget* window)
      : operation_(window, QStringLiteral("Ajustando os fornecedores: %1 de %2 linhas gravadas"),
                   QStringLiteral("Cancelar")) {}
  void Progress(int done, int toVisit) override { operation_.Step(done, toVisit); }
  bool StopRequested() override { return operation_.StopRequested(); }
  bool CloseRequested() const { return operation_.CloseRequested(); }

 private:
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
  RunSummary summary;
  bool closeRequested = false;
  {
    WindowRunObserver progress(Widget());
    summary = RunAdjustment(*TFornecedores, *TFornecedoresFornecedor, *TFornecedoresCGC,
                            *TFornecedoresTipo, &progress);
    closeRequested = progress.CloseRequested();
  }
  ShowMessage(summary.stopped ? StoppedMessage(summary) : kCompletionMessage);
  // Closed as asked once the run has stopped and said so.
  if (closeRequested) Close();
}

void TFTolvemar::FormCreate(TObject* /*Sender*/) {
  TFornecedores->SetBatchWrites(ReadAdjustmentChoices().Lotes);
  SetUpConnection(*Database1);
}
