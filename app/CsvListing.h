#pragma once
// The rows a dry run or a report lists, in two forms.
//
// The human listing gives each row one line: a value's control characters
// are written as escapes (\n, \r, \t, \xHH, and \u0085 for the C1 controls),
// and inside a quoted value a quote or a backslash is preceded by a backslash.
//
// The CSV form (--csv) has the journal's five columns and quoting (app/Journal.h),
//   fornecedor,cgc_antigo,cgc_novo,tipo_antigo,tipo_novo,situacao,motivo
// in UTF-8: the row as stored, what the run would write, "mudaria", "falharia"
// or "suspeita", and why. Its header differs from the journal's, so a listing
// is never taken for a journal, nor a journal overwritten by one.

#include <ostream>
#include <string>
#include <string_view>

#include "platform/base/SafeFile.h"
#include "platform/data/TStringField.h"

// `utf8` written for one line of the listing; `quoted` also escapes `"` and `\`.
std::string OneLine(std::string_view utf8, bool quoted);

class CsvListing {
 public:
  // "-" is `out`. Any other name is a file opened as the journal is (never
  // through a symbolic link, never a FIFO or a device; created 0600) and, when
  // it holds an earlier listing, replaced; a file that holds anything else is
  // refused. Throws platform::Exception naming the file.
  CsvListing(const std::string& file, std::ostream& out);
  ~CsvListing();  // a listing not closed is abandoned; one this created is removed
  CsvListing(const CsvListing&) = delete;
  CsvListing& operator=(const CsvListing&) = delete;

  // One row; values in `encoding`, the table's code page; `motivo` in UTF-8.
  void Row(const std::string& encoding, const std::string& fornecedor, std::string_view oldCgc,
           std::string_view newCgc, const platform::data::FieldValue& oldTipo,
           const platform::data::FieldValue& newTipo, const char* situacao,
           const std::string& motivo);
  // Writes out what is held and, for a file, syncs and closes it. Throws when
  // a write, the sync or the close fails.
  void Close();

  static constexpr const char* kHeader =
      "fornecedor,cgc_antigo,cgc_novo,tipo_antigo,tipo_novo,situacao,motivo";

 private:
  void Flush();

  std::string file_;
  std::ostream* out_ = nullptr;  // "-"
  platform::PrivateFile opened_;
  std::string held_;
};
