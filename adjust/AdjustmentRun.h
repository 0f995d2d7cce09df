#pragma once
// The adjustment run: every visible row of TFornecedores, in order, gets its
// tax number masked when it has 11 or 14 digits and an empty person type
// filled to match; every visited row is written back.
//
// On an error the run stops where it is and the table stays open, so the
// next run resumes from that row.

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
                         platform::data::TStringField& TFornecedoresCGC,
                         platform::data::TStringField& TFornecedoresTipo,
                         RunObserver* observer = nullptr);
