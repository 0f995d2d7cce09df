#pragma once
// The adjustment run: every visible row of TFornecedores, in order, gets the
// rule of adjust/RowAdjustment.h (the tax number masked, an empty person type
// filled to match); every visited row is written back.
//
// Before the first write, every row is checked against what the stored table
// allows (adjust/WriteCheck.h), so a table that would refuse a row is refused
// whole. On an error the run stops where it is and the table stays open, so
// the next run resumes from that row. An error met on a row keeps the engine's
// words as its first line; the next line names that row's supplier, as
// "Fornecedor '003'".

#include "platform/data/TStringField.h"
#include "platform/data/TTable.h"

inline constexpr const char* kCompletionMessage = "Processo realizado com sucesso";

// Follows a run as it goes, and may stop it.
class RunObserver {
 public:
  virtual ~RunObserver() = default;
  // Each row the run changes, after its new values are assigned and before
  // they are written. The texts last for the call only.
  virtual void BeforePost(std::string_view /*oldCgc*/,
                          const platform::data::FieldValue& /*oldTipo*/,
                          std::string_view /*newCgc*/,
                          const platform::data::FieldValue& /*newTipo*/) {}
  // After each row's write: rows done of the rows to visit.
  virtual void Progress(int /*done*/, int /*toVisit*/) {}
  // Asked after each row's write but the last: true stops the run there.
  // The rows written so far are made durable and the table is closed; the
  // rest are left untouched.
  virtual bool StopRequested() { return false; }
};

struct RunSummary {
  int visited = 0;  // steps taken
  int changed = 0;  // rows whose CGC or Tipo got a new value
  int toVisit = 0;  // the row count taken at the start
  bool stopped = false;  // stopped on request before the last row
  int written = 0;  // rows written and, on a server, committed
};

// "Processo interrompido...": how far a stopped run got, for the user.
std::string StoppedMessage(const RunSummary& summary);

RunSummary RunAdjustment(platform::data::TTable& TFornecedores,
                         platform::data::TStringField& TFornecedoresFornecedor,
                         platform::data::TStringField& TFornecedoresCGC,
                         platform::data::TStringField& TFornecedoresTipo,
                         RunObserver* observer = nullptr);
