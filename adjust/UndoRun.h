#pragma once
// Puts back the values a run replaced, from its journal, the last line first.
// A line restores a row only when exactly one row holds the line's supplier
// code and new values, and only while it still holds them; a line whose old
// values a row holds already is counted as restored before (an undo that was
// stopped). Every other line is left alone and reported: its row was changed
// since, or more rows than one could be it.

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
  std::vector<JournalEntry> skipped;    // no row holds the line's new or old values
  std::vector<JournalEntry> ambiguous;  // more rows than one hold its code and new values
};

// Errors name the supplier and the field concerned.
UndoSummary UndoRun(platform::data::TTable& TFornecedores,
                    platform::data::TStringField& TFornecedoresFornecedor,
                    platform::data::TStringField& TFornecedoresCGC,
                    platform::data::TStringField& TFornecedoresTipo,
                    const std::vector<JournalEntry>& journal);
