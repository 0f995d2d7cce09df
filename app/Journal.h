#pragma once
// The run's journal: a CSV file in UTF-8, one line per changed row,
//   fornecedor,cgc_antigo,cgc_novo,tipo_antigo,tipo_novo
// A field that holds no value is written empty and unquoted; an empty text is
// written "". Values are converted from the table's code page on the way out
// and back on the way in. Each line reaches the file before its row is written.

#include <string>
#include <vector>

#include "adjust/AdjustmentRun.h"
#include "adjust/UndoRun.h"
#include "app/JournalFile.h"
#include "platform/data/TStringField.h"

class JournalWriter : public RunObserver {
 public:
  // Appends to `file`, writing the header line when the file is new or empty.
  // The file is checked as OpenJournalFile says, before any row is written. A
  // journal made here that holds no row when the run ends without Sync is removed.
  JournalWriter(const std::string& file, const platform::data::TStringField& fornecedor,
                const std::vector<std::string>& tableFiles);
  ~JournalWriter() override;
  JournalWriter(const JournalWriter&) = delete;
  JournalWriter& operator=(const JournalWriter&) = delete;

  void BeforePost(const std::string& oldCgc, const platform::data::FieldValue& oldTipo,
                  const std::string& newCgc, const platform::data::FieldValue& newTipo) override;
  // Flushes the file to disk; call after the run.
  void Sync();

 private:
  std::string file_;
  int fd_;
  platform::PrivateFile opened_;
  bool rowWritten_ = false;
  bool synced_ = false;
  const platform::data::TStringField& fornecedor_;
};

// Reads a journal, checked as OpenJournalFile says; values come back in
// `encoding`. Throws platform::Exception.
std::vector<JournalEntry> ReadJournal(const std::string& file, const std::string& encoding,
                                      const std::vector<std::string>& tableFiles);

std::string CsvLine(const std::vector<platform::data::FieldValue>& fields);
std::vector<platform::data::FieldValue> ParseCsvLine(const std::string& line);
