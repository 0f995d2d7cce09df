#pragma once
// Puts back the values a run replaced, from its journal. A row is restored
// only while it still holds exactly the values the run wrote; a row changed
// since is left alone and reported.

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
  std::vector<JournalEntry> skipped;  // no row holds the journal's new values any more
};

UndoSummary UndoRun(platform::data::TTable& TFornecedores,
                    platform::data::TStringField& TFornecedoresFornecedor,
                    platform::data::TStringField& TFornecedoresCGC,
                    platform::data::TStringField& TFornecedoresTipo,
                    const std::vector<JournalEntry>& journal);
