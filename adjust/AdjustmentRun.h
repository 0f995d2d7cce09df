#pragma once
// The adjustment run: every visible row of TFornecedores, in order, gets the
// rule of adjust/RowAdjustment.h (the tax number masked, an empty person type
// filled to match); every visited row is written back.
//
// Before the first write, every row is checked against what the stored table
// allows (adjust/WriteCheck.h), so a table that would refuse a row is refused
// whole. On an error the run stops where it is and the table stays open, so
// the next run resumes from that row.

#include "platform/data/TStringField.h"
#include "platform/data/TTable.h"

inline constexpr const char* kCompletionMessage = "Processo realizado com sucesso";

// Told about each row the run changes, after its new values are assigned and
// before they are written.
class RunObserver {
 public:
  virtual ~RunObserver() = default;
  virtual void BeforePost(const std::string& oldCgc, const platform::data::FieldValue& oldTipo,
                          const std::string& newCgc, const platform::data::FieldValue& newTipo) = 0;
};

struct RunSummary {
  int visited = 0;  // steps taken
  int changed = 0;  // rows whose CGC or Tipo got a new value
};

RunSummary RunAdjustment(platform::data::TTable& TFornecedores,
                         platform::data::TStringField& TFornecedoresFornecedor,
                         platform::data::TStringField& TFornecedoresCGC,
                         platform::data::TStringField& TFornecedoresTipo,
                         RunObserver* observer = nullptr);
