#pragma once
// Puts back the values a run replaced, from its journal. A row is restored
// only while it still holds exactly the values the run wrote; a row that holds
// the journal's old values already is counted as restored before (an undo
// that was stopped); a row changed otherwise is left alone and reported.

#include <string>
#include <vector>

#include "platform/data/Driver.h"
#include "platform/data/TStringField.h"
#include "platform/data/TTable.h"

struct JournalEntry {
  std::string fornecedor;
  std::string oldCgc;
  std::string newCgc;
  platform::data::FieldValue oldTipo;
  platform::data::FieldValue newTipo;
};

struct UndoSummary {
  int restored = 0;
  int alreadyRestored = 0;            // held the journal's old values already
  std::vector<JournalEntry> skipped;  // no row holds the journal's new or old values
};

// Errors name the supplier and the field concerned.
UndoSummary UndoRun(platform::data::TTable& TFornecedores,
                    platform::data::TStringField& TFornecedoresFornecedor,
                    platform::data::TStringField& TFornecedoresCGC,
                    platform::data::TStringField& TFornecedoresTipo,
                    const std::vector<JournalEntry>& journal);
