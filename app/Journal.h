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
// A run with a journal writes, before its first row, the records of every
// row it is going to change and syncs them: each is on the disk before its
// row can be. However the run ends, the records of the rows it did not write
// (and, on a server, commit) are cut off again and the file is synced. After
// a crash such records may remain; undo tells those rows by their values.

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

  // Before the run, on the open table: the records of every row that the
  // rule changes, in row order, synced; the table is left on its first row.
  void WriteAhead(platform::data::TTable& table, const platform::data::TStringField& cgc,
                  const platform::data::TStringField& tipo);
  // Without WriteAhead: the row's record, before the row is handed to the engine.
  void BeforePost(std::string_view oldCgc, const platform::data::FieldValue& oldTipo,
                  std::string_view newCgc, const platform::data::FieldValue& newTipo) override;
  // Flushes the file to disk.
  void Sync();
  // After a run that wrote the rows before `firstNotWritten` and no other:
  // the records of that row and every later one are cut off, then the file is
  // synced. RunFailed does the same after a failed run and never throws.
  void RunEnded(int firstNotWritten);
  void RunFailed(int firstNotWritten) noexcept;

 private:
  struct Record {
    int row;       // the table's row
    off_t offset;  // where its record starts in the file
  };
  // Records written ahead at most, then written out together.
  static constexpr size_t kAheadBytes = size_t{1} << 20;

  std::string Line(const std::string& encoding, std::string_view oldCgc,
                   const platform::data::FieldValue& oldTipo, std::string_view newCgc,
                   const platform::data::FieldValue& newTipo) const;
  void Append(const std::string& bytes);
  void CutFrom(int row) noexcept;

  std::string file_;
  int fd_;
  bool ahead_ = false;
  platform::PrivateFile opened_;
  bool rowWritten_ = false;
  bool ended_ = false;  // by RunEnded: the journal stays, rows or none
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
