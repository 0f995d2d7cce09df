/*
 * Writes the changed rows of a run as CSV records and reads them back for an undo. BeforePost
 * converts the values to UTF-8, appends one record and remembers its row and offset; RunFailed
 * uses those offsets to cut off records whose rows were not written, and Sync puts the file on
 * disk. Two flags, rowWritten_ and synced_, tell the destructor whether a file this run created
 * may be removed. On the way back, ParseJournal finds where records end, ParseCsvLine splits a
 * record into fields, and the values return to the table's encoding.
 */
#include "app/Journal.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sstream>

#include "platform/base/Exception.h"
#include "platform/base/TextEncoding.h"
#include "platform/data/TTable.h"

using platform::Exception;
using platform::data::FieldValue;

namespace {

// Written to an empty file, required at the start of an existing one, and skipped when parsing, so
// changing it makes earlier journals unreadable.
constexpr const char* kHeader = "fornecedor,cgc_antigo,cgc_novo,tipo_antigo,tipo_novo";

void WriteAll(int fd, const std::string& bytes, const std::string& file) {
  size_t done = 0;
  while (done < bytes.size()) {
    // write may take fewer bytes than asked, so the loop goes on from done; an interrupted call is
    // repeated.
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw Exception("Cannot write the journal " + file + ": " + std::strerror(errno));
    done += static_cast<size_t>(n);
  }
}

// The whole journal, from a file that passed OpenJournalFile's checks.
std::string ReadJournalText(const std::string& file, const std::vector<std::string>& tableFiles) {
  const platform::PrivateFile opened = OpenJournalFile(file, false, kHeader, tableFiles);
  std::string text;
  char buffer[1 << 16];
  while (true) {
    const ssize_t n = ::read(opened.fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // close may overwrite errno, so it is saved first.
      const int error = errno;
      ::close(opened.fd);
      throw Exception("Cannot read the journal " + file + ": " + std::strerror(error));
    }
    if (n == 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  ::close(opened.fd);
  return text;
}

}  // namespace

std::string CsvLine(const std::vector<FieldValue>& fields) {
  std::string line;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) line += ',';
    // No value leaves nothing between the commas, while an empty text gets its quotes: x, no value
    // and an empty text become "x",,"" on the line.
    if (!fields[i]) continue;
    line += '"';
    for (const char c : *fields[i]) {
      if (c == '"') line += '"';
      line += c;
    }
    line += '"';
  }
  return line + "\n";
}

std::vector<FieldValue> ParseCsvLine(const std::string& line) {
  std::vector<FieldValue> fields;
  size_t i = 0;
  while (true) {
    if (i < line.size() && line[i] == '"') {
      std::string value;
      ++i;
      while (true) {
        if (i >= line.size()) throw Exception("unclosed quote");
        if (line[i] == '"') {
          // Two quotes in a row stand for one; a single quote closes the field.
          if (i + 1 < line.size() && line[i + 1] == '"') { value += '"'; i += 2; continue; }
          ++i;
          break;
        }
        value += line[i++];
      }
      fields.emplace_back(std::move(value));
    } else {
      const size_t end = line.find(',', i);
      const std::string raw = line.substr(i, end == std::string::npos ? std::string::npos : end - i);
      if (raw.empty()) fields.emplace_back(std::nullopt);
      else fields.emplace_back(raw);
      i = end == std::string::npos ? line.size() : end;
    }
    if (i >= line.size()) break;
    if (line[i] != ',') throw Exception("malformed record");
    ++i;
    // A comma at the very end means one more field without a value, as when tipo_novo has none.
    if (i == line.size()) { fields.emplace_back(std::nullopt); break; }
  }
  return fields;
}

JournalWriter::JournalWriter(const std::string& file, const platform::data::TStringField& fornecedor,
                             const std::vector<std::string>& tableFiles)
    : file_(file), fornecedor_(fornecedor) {
  opened_ = OpenJournalFile(file, true, kHeader, tableFiles);
  fd_ = opened_.fd;
  // An empty file gets the header; one that already holds records is appended to.
  if (::lseek(fd_, 0, SEEK_END) == 0) {
    try {
      WriteAll(fd_, std::string(kHeader) + "\n", file_);
    } catch (...) {
      // A constructor that throws gets no destructor call, so the clean-up is done here.
      RemoveCreatedJournal(file_, opened_);
      ::close(fd_);
      throw;
    }
  }
}

JournalWriter::~JournalWriter() {
  // A run refused before its first row leaves no journal of its own behind.
  if (!rowWritten_ && !synced_) RemoveCreatedJournal(file_, opened_);
  ::close(fd_);
}

void JournalWriter::BeforePost(std::string_view oldCgc, const FieldValue& oldTipo,
                               std::string_view newCgc, const FieldValue& newTipo) {
  const platform::data::TTable& table = *fornecedor_.DataSet();
  const std::string encoding = table.Encoding();
  const FieldValue fornecedor = fornecedor_.Value();
  // No value stays no value, so CsvLine writes it unquoted. Conversion happens before the file is
  // touched, so a text that can't be converted leaves no partial record.
  auto utf8 = [&](const FieldValue& v, const char* field) -> FieldValue {
    if (!v) return std::nullopt;
    try {
      return platform::ConvertEncoding(*v, encoding, "UTF-8");
    } catch (const Exception& e) {
      throw Exception("Cannot write the journal " + file_ + ": " + fornecedor_.FieldName() + " '" +
                      platform::ToUtf8(fornecedor.value_or(""), encoding) + "', field " + field +
                      ": " + e.Message());
    }
  };
  // Unbuffered: the line is with the system before the row is written.
  const std::string line =
      CsvLine({utf8(fornecedor, "fornecedor"), utf8(FieldValue(oldCgc), "cgc_antigo"),
               utf8(FieldValue(newCgc), "cgc_novo"),
               utf8(oldTipo, "tipo_antigo"), utf8(newTipo, "tipo_novo")});
  // This offset serves twice: to cut off a partial record now, and in records_ for RunFailed.
  const off_t end = ::lseek(fd_, 0, SEEK_END);
  try {
    WriteAll(fd_, line, file_);
  } catch (...) {
    // A line cut short (a full disk) must not stay: its row is not written.
    if (end >= 0 && ::ftruncate(fd_, end) != 0) {
      // the error thrown below already says the journal failed
    }
    throw;
  }
  rowWritten_ = true;
  records_.push_back({table.RecNo(), end});
}

void JournalWriter::RunFailed(const platform::data::TTable& table) noexcept {
  if (table.Active()) {
    // With records for rows 3, 7 and 9 at offsets 53, 120 and 190 and the table on row 7, the file
    // is cut to 120 bytes and row 3's record stays.
    const int failing = table.RecNo();
    const auto first = std::find_if(records_.begin(), records_.end(),
                                    [&](const Record& r) { return r.row >= failing; });
    if (first != records_.end() && first->offset >= 0 && ::ftruncate(fd_, first->offset) == 0)
      records_.erase(first, records_.end());
  }
  // With none of its rows written, a journal this run made goes with it.
  rowWritten_ = !records_.empty();
  // Returning without Sync leaves synced_ false, so the destructor removes the file if this run
  // created it.
  if (!rowWritten_) return;
  try {
    Sync();
  } catch (const Exception&) {
    // the run's own error is the one to report
  }
}

void JournalWriter::Sync() {
  if (::fdatasync(fd_) != 0)
    throw Exception("Cannot write the journal " + file_ + ": " + std::strerror(errno));
  synced_ = true;
}

std::vector<JournalEntry> ReadJournal(const std::string& file, const std::string& encoding,
                                      const std::vector<std::string>& tableFiles) {
  return ParseJournal(ReadJournalText(file, tableFiles), encoding, file);
}

std::vector<JournalEntry> ParseJournal(const std::string& text, const std::string& encoding,
                                       const std::string& file) {
  std::vector<JournalEntry> entries;
  int line = 1;  // where the record starts
  for (size_t start = 0; start < text.size();) {
    // A record ends at the first line feed outside quotes.
    size_t end = start;
    bool quoted = false;
    while (end < text.size() && (quoted || text[end] != '\n')) {
      // A doubled quote flips the state twice and so leaves it as it was.
      if (text[end] == '"') quoted = !quoted;
      ++end;
    }
    // A last record without its line end was cut short as it was written: its row wasn't.
    if (end == text.size()) break;
    std::string record = text.substr(start, end - start);
    const int number = line;
    line += 1 + static_cast<int>(std::count(record.begin(), record.end(), '\n'));
    start = end + 1;
    if (!record.empty() && record.back() == '\r') record.pop_back();
    if (record.empty() || record == kHeader) continue;

    const std::string where = "Journal " + file + ", line " + std::to_string(number);
    std::vector<FieldValue> f;
    try {
      f = ParseCsvLine(record);
    } catch (const Exception& e) {
      throw Exception(where + ": " + e.Message());
    }
    const std::string supplier = f.empty() ? std::string() : f[0].value_or("");
    // Both CGC values must be present, which the dereferences of back[1] and back[2] below rely
    // on; supplier and Tipo may have none.
    if (f.size() != 5 || !f[1] || !f[2])
      throw Exception(where + ", fornecedor '" + supplier + "': expected 5 fields");
    static constexpr const char* kNames[5] = {"fornecedor", "cgc_antigo", "cgc_novo",
                                              "tipo_antigo", "tipo_novo"};
    FieldValue back[5];
    for (size_t i = 0; i < 5; ++i) {
      if (!f[i]) continue;
      try {
        back[i] = platform::ConvertEncoding(*f[i], "UTF-8", encoding);
      } catch (const Exception& e) {
        throw Exception(where + ", fornecedor '" + supplier + "', field " + kNames[i] + ": " +
                        e.Message());
      }
    }
    entries.push_back({back[0].value_or(""), *back[1], *back[2], back[3], back[4]});
  }
  return entries;
}
