#pragma once
// The run's journal: a CSV file in UTF-8 (RFC 4180), one record per changed row,
//   fornecedor,cgc_antigo,cgc_novo,tipo_antigo,tipo_novo
// A field that holds no value is written empty and unquoted; an empty text is
// written "". Every other value is quoted, so a line feed in a value stays
// inside its quotes and the record spans lines. Values are converted from the
// table's code page on the way out and back on the way in; every byte of a
// Windows-1252 table round-trips. A value holding a NUL byte or bytes that are
// not UTF-8 once converted, or a record longer than 1 MiB, is refused: a
// reader takes each for damage.
//
// Each record reaches the file (write(2), no buffer of ours) before its row is
// handed to the engine. An engine that holds rows writes them out at or after
// the Post of the last one, so the records of every row it may write are in
// the file first, and a killed run leaves none out. The file is synced to disk
// when the run ends, whether it succeeded or failed. When a run fails, the
// records of the failing row and of every later one are cut off again: those
// rows were not written.

#include <sys/types.h>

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

  void BeforePost(std::string_view oldCgc, const platform::data::FieldValue& oldTipo,
                  std::string_view newCgc, const platform::data::FieldValue& newTipo) override;
  // Flushes the file to disk; call after the run.
  void Sync();
  // After a failed run: drops the records of the row the table is on and of
  // every later row (the engine wrote none of them), then syncs. When the table
  // went away with its connection, which rows were written is not known: every
  // record stays, and undo tells the rows apart by their values. Never throws.
  void RunFailed(const platform::data::TTable& table) noexcept;

 private:
  struct Record {
    int row;       // the table's row
    off_t offset;  // where its record starts in the file
  };
  std::string file_;
  int fd_;
  platform::PrivateFile opened_;
  bool rowWritten_ = false;
  bool synced_ = false;
  const platform::data::TStringField& fornecedor_;
  std::vector<Record> records_;  // of this run, in row order
};

// The first line of a journal that is not one: cut short (no line end, as a
// crash leaves it), holding a NUL byte (the zeros a crash can leave) or bytes
// that are not UTF-8, longer than 1 MiB, or not a record of five fields.
struct JournalDamage {
  int line = 0;         // where its record starts, from 1; 0: no damage
  std::string message;  // "Journal FILE, line N: what is wrong"
};

// Reads a journal, checked as OpenJournalFile says; values come back in
// `encoding`. Reading stops at the first damaged line and never reads past
// it: with `damage` null that throws, otherwise `damage` says where, and the
// records before it come back. Other errors throw platform::Exception.
std::vector<JournalEntry> ReadJournal(const std::string& file, const std::string& encoding,
                                      const std::vector<std::string>& tableFiles,
                                      JournalDamage* damage = nullptr);
// The same, from the journal's text; `file` names it in errors.
std::vector<JournalEntry> ParseJournal(const std::string& text, const std::string& encoding,
                                       const std::string& file, JournalDamage* damage = nullptr);

// One record, with its line end.
std::string CsvLine(const std::vector<platform::data::FieldValue>& fields);
// One record without its line end; a quoted field may hold line ends.
std::vector<platform::data::FieldValue> ParseCsvLine(const std::string& line);
