/*
 * Writes and reads the CSV journal of changed rows, with their old and new values. JournalWriter
 * gets its lines before the rows are posted: either WriteAhead walks the table and syncs them in
 * advance, or BeforePost adds them one by one. Both note in records_ where a row's line starts, so
 * that RunEnded and RunFailed can cut off the lines of rows that were not written. For reading,
 * ReadJournal and ParseJournal feed a JournalParser, which splits the bytes into records, has
 * ParseCsvLine split the fields, converts them to the table's encoding and stops at the first
 * damage.
 */
#include "app/Journal.h"

#include "adjust/RowAdjustment.h"
#include "adjust/RowWalk.h"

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

constexpr const char* kHeader = "fornecedor,cgc_antigo,cgc_novo,tipo_antigo,tipo_novo";
// Far above any record a table's row makes; a longer line is damage.
constexpr size_t kMaxRecordBytes = 1 << 20;

// Well-formed UTF-8: no stray continuation byte, no sequence cut short, no
// overlong form, surrogate or code point above U+10FFFF.
bool IsUtf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    // The first byte gives the length. 0x80 to 0xC1 and 0xF5 up get 0: they are continuation
    // bytes, overlong forms or beyond the range.
    const size_t n = b < 0x80 ? 1 : b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3
                   : b >= 0xF0 && b <= 0xF4 ? 4 : 0;
    if (n == 0 || i + n > text.size()) return false;
    for (size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    const auto c1 = static_cast<unsigned char>(n > 1 ? text[i + 1] : 0);
    // Limits on the second byte that the length alone doesn't catch: E0 80 would be overlong, ED
    // A0 begins a surrogate, F0 80 is overlong and F4 90 lies above U+10FFFF.
    if ((b == 0xE0 && c1 < 0xA0) || (b == 0xED && c1 > 0x9F) || (b == 0xF0 && c1 < 0x90) ||
        (b == 0xF4 && c1 > 0x8F))
      return false;
    i += n;
  }
  return true;
}

void WriteAll(int fd, const std::string& bytes, const std::string& file) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw Exception("Cannot write the journal " + file + ": " + std::strerror(errno));
    done += static_cast<size_t>(n);
  }
}

}  // namespace

// A null leaves nothing between the commas and an empty string leaves "", so ParseCsvLine can tell
// them apart. The values a"b, null and empty become "a""b",,"" and a line feed.
std::string CsvLine(const std::vector<FieldValue>& fields) {
  std::string line;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) line += ',';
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

// Reverses CsvLine for a record without its line end; line feeds inside quotes belong to the
// value. An empty record gives one null field.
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
          // A doubled quote is one quote of the value; a single one closes it.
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
    // After a closing quote a comma must follow: "a"b is refused.
    if (line[i] != ',') throw Exception("malformed record");
    ++i;
    // A comma at the very end still announces a field: a, gives a and null.
    if (i == line.size()) { fields.emplace_back(std::nullopt); break; }
  }
  return fields;
}

JournalWriter::JournalWriter(const std::string& file, const platform::data::TStringField& fornecedor,
                             const std::vector<std::string>& tableFiles)
    : file_(file), fornecedor_(fornecedor) {
  opened_ = OpenJournalFile(file, true, kHeader, tableFiles);
  fd_ = opened_.fd;
  // Offset 0 means an empty file, new or not. A journal that has content keeps it, and new lines
  // go after it.
  if (::lseek(fd_, 0, SEEK_END) == 0) {
    try {
      WriteAll(fd_, std::string(kHeader) + "\n", file_);
    } catch (...) {
      // No destructor runs when the constructor throws, so its cleanup is done here.
      RemoveCreatedJournal(file_, opened_);
      ::close(fd_);
      throw;
    }
  }
}

JournalWriter::~JournalWriter() {
  // A run refused before its first row leaves no journal of its own behind.
  if (!rowWritten_ && !ended_) RemoveCreatedJournal(file_, opened_);
  ::close(fd_);
}

std::string JournalWriter::Line(const std::string& encoding, std::string_view oldCgc,
                                const FieldValue& oldTipo, std::string_view newCgc,
                                const FieldValue& newTipo) const {
  // Read from the table's current row, so the table must stand on the row the other values came
  // from.
  const FieldValue fornecedor = fornecedor_.Value();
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
  // The checks below see the finished line, quotes and line feed included. JournalParser counts
  // the record without that line feed, so a line that passes the length check here also fits
  // there.
  const std::string line =
      CsvLine({utf8(fornecedor, "fornecedor"), utf8(FieldValue(oldCgc), "cgc_antigo"),
               utf8(FieldValue(newCgc), "cgc_novo"),
               utf8(oldTipo, "tipo_antigo"), utf8(newTipo, "tipo_novo")});
  // What a reader would take for damage never goes in.
  const char* unfit = line.find('\0') != std::string::npos ? "a value holds a NUL byte"
                      : line.size() > kMaxRecordBytes     ? "its values are longer than a journal line may be"
                      : !IsUtf8(line)                     ? "a value holds bytes that are not UTF-8 text"
                                                          : nullptr;
  if (unfit != nullptr)
    throw Exception("Cannot write the journal " + file_ + ": " + fornecedor_.FieldName() + " '" +
                    platform::ToUtf8(fornecedor.value_or(""), encoding) + "': " + unfit);
  return line;
}

void JournalWriter::Append(const std::string& bytes) {
  // Remembered so that a failed write can be undone: the file goes back to this length and ends
  // with a whole line.
  const off_t end = ::lseek(fd_, 0, SEEK_END);
  try {
    WriteAll(fd_, bytes, file_);
  } catch (...) {
    // Lines cut short (a full disk) must not stay: their rows are not written.
    if (end >= 0 && ::ftruncate(fd_, end) != 0) {
      // the error thrown below already says the journal failed
    }
    throw;
  }
}

void JournalWriter::WriteAhead(platform::data::TTable& table, const platform::data::TStringField& cgc,
                               const platform::data::TStringField& tipo) {
  const std::string encoding = table.Encoding();
  // The file's length as flushed so far. A line's offset is this plus what is pending: with 53
  // bytes in the file and a first line of 60, the first record starts at 53 and the second at 113.
  off_t end = ::lseek(fd_, 0, SEEK_END);
  if (end < 0) throw Exception("Cannot write the journal " + file_ + ": " + std::strerror(errno));
  std::string pending;
  const auto flush = [&] {
    Append(pending);
    end += static_cast<off_t>(pending.size());
    pending.clear();
  };
  // Counts visited rows from 0, changed or not; CutFrom compares against it.
  int row = 0;
  VisitRows(table, [&] {
    const std::string_view oldCgc = cgc.AsStringView();
    const FieldValue oldTipo = tipo.Value();
    const RowAdjustment adjustment = AdjustRow(oldCgc, oldTipo);
    if (adjustment.Changes(oldCgc)) {
      records_.push_back({row, end + static_cast<off_t>(pending.size())});
      // A value the adjustment leaves absent is journaled as the old one.
      pending += Line(encoding, oldCgc, oldTipo, adjustment.cgc ? adjustment.cgc->View() : oldCgc,
                      adjustment.tipo ? adjustment.tipo : oldTipo);
      if (pending.size() >= kAheadBytes) flush();
    }
    ++row;
    return true;
  });
  flush();
  // The walk moved the table's position; the run starts from the first row again.
  table.First();
  // Set after the last flush. If the walk throws earlier it stays false, and the destructor treats
  // the journal as one without rows.
  rowWritten_ = !records_.empty();
  Sync();
  // Set after the sync: from here BeforePost writes nothing, so the lines must already be on the
  // disk.
  ahead_ = true;
}

void JournalWriter::BeforePost(std::string_view oldCgc, const FieldValue& oldTipo,
                               std::string_view newCgc, const FieldValue& newTipo) {
  if (ahead_) return;  // written, and on the disk, before the run began
  const platform::data::TTable& table = *fornecedor_.DataSet();
  // Built before the file is touched: a value that can't be journaled throws here and leaves the
  // journal as it was.
  const std::string line = Line(table.Encoding(), oldCgc, oldTipo, newCgc, newTipo);
  const off_t end = ::lseek(fd_, 0, SEEK_END);
  // Unbuffered: the line is with the system before the row is written.
  Append(line);
  rowWritten_ = true;
  records_.push_back({table.RecNo(), end});
}

void JournalWriter::CutFrom(int row) noexcept {
  // Records are in the order of their lines, so cutting at the first match drops the later ones
  // too. With records for rows 2, 5 and 9, CutFrom(5) truncates at the line of row 5 and keeps row
  // 2.
  const auto first = std::find_if(records_.begin(), records_.end(),
                                  [&](const Record& r) { return r.row >= row; });
  // If the offset is unknown (-1) or the truncation fails, the records stay, and with them
  // rowWritten_, so the journal is not removed.
  if (first != records_.end() && first->offset >= 0 && ::ftruncate(fd_, first->offset) == 0)
    records_.erase(first, records_.end());
  // With none of its rows written, a journal this run made goes with it.
  rowWritten_ = !records_.empty();
}

void JournalWriter::RunEnded(int firstNotWritten) {
  CutFrom(firstNotWritten);
  Sync();
  // Set last. From here the destructor keeps the journal even if it holds no row; a failed sync
  // leaves this false.
  ended_ = true;
}

void JournalWriter::RunFailed(int firstNotWritten) noexcept {
  CutFrom(firstNotWritten);
  // ended_ stays false here, so with no row left the destructor deals with the journal, and a sync
  // would serve nothing.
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
}

namespace {

// Takes a journal's bytes as they come and keeps its records, up to the first
// damaged line.
class JournalParser {
 public:
  // Keeps references to `encoding` and `file`, which must outlive the parser. With a null
  // `damage`, damage is thrown instead of recorded.
  JournalParser(const std::string& encoding, const std::string& file, JournalDamage* damage)
      : encoding_(encoding), file_(file), damageOut_(damage) {}

  // False once a damaged line has ended the reading.
  bool Feed(std::string_view bytes) {
    // The state lives in members, so a record may be spread over several calls.
    for (const char c : bytes) {
      if (c == '\0') return Damaged("", "a NUL byte, which no journal holds");
      // A doubled quote flips this twice and so leaves it right: in "a""b" it is off only between
      // the two middle quotes and after the last.
      if (c == '"') quoted_ = !quoted_;
      // A record ends at the first line feed outside quotes.
      if (c == '\n' && !quoted_) {
        if (!Record()) return false;
        continue;
      }
      // This also bounds an unclosed quote, which would otherwise gather the rest of the file into
      // one record.
      if (record_.size() >= kMaxRecordBytes)
        return Damaged("", "a line longer than any journal's (" + std::to_string(kMaxRecordBytes) +
                               " bytes)");
      if (c == '\n') ++lineEnds_;
      record_ += c;
    }
    return true;
  }

  // At the end of the file.
  void End() {
    if (damaged_ || record_.empty()) return;
    // Written whole or not at all: a line without its end was cut short.
    Damaged("", "it stops in the middle of the line, which has no line end");
  }

  // The records before the first damage remain here; the reading functions move them out.
  std::vector<JournalEntry> entries;

 private:
  bool Record() {
    std::string record = std::move(record_);
    // A moved-from string has no guaranteed content, and the next record must start empty.
    record_.clear();
    const int number = line_;
    line_ += 1 + lineEnds_;
    lineEnds_ = 0;
    if (!record.empty() && record.back() == '\r') record.pop_back();
    // Blank lines and repeated headers are skipped wherever they stand.
    if (record.empty() || record == kHeader) return true;
    if (!IsUtf8(record)) return Damaged("", "bytes that are not UTF-8, which no journal holds", number);

    std::vector<FieldValue> f;
    try {
      f = ParseCsvLine(record);
    } catch (const Exception& e) {
      return Damaged("", e.Message(), number);
    }
    // Still UTF-8, for the messages; the converted values go into `back`.
    const std::string supplier = f.empty() ? std::string() : f[0].value_or("");
    // Both cgc fields must be present, as they are dereferenced below. A null fornecedor is
    // accepted and becomes an empty string, and a null tipo stays null.
    if (f.size() != 5 || !f[1] || !f[2])
      return Damaged(", fornecedor '" + supplier + "'", "expected 5 fields", number);
    static constexpr const char* kNames[5] = {"fornecedor", "cgc_antigo", "cgc_novo",
                                              "tipo_antigo", "tipo_novo"};
    FieldValue back[5];
    for (size_t i = 0; i < 5; ++i) {
      if (!f[i]) continue;
      try {
        back[i] = platform::ConvertEncoding(*f[i], "UTF-8", encoding_);
      } catch (const Exception& e) {
        // A whole record that this table's code page can't hold: not damage.
        throw Exception(Where(number) + ", fornecedor '" + supplier + "', field " + kNames[i] +
                        ": " + e.Message());
      }
    }
    entries.push_back({back[0].value_or(""), *back[1], *back[2], back[3], back[4]});
    return true;
  }

  std::string Where(int line) const { return "Journal " + file_ + ", line " + std::to_string(line); }

  // Always false: the reading ends here.
  bool Damaged(const std::string& supplier, const std::string& what, int line = 0) {
    damaged_ = true;
    // Record passes its own number because line_ has already moved on to the next record; the
    // other callers mean the one being read.
    JournalDamage damage{line > 0 ? line : line_, ""};
    damage.message = Where(damage.line) + supplier + ": " + what;
    if (damageOut_ == nullptr) throw Exception(damage.message);
    *damageOut_ = damage;
    return false;
  }

  const std::string& encoding_;
  const std::string& file_;
  JournalDamage* damageOut_;
  std::string record_;  // the record being read
  bool quoted_ = false;
  int line_ = 1;  // where record_ starts
  int lineEnds_ = 0;  // inside record_
  bool damaged_ = false;
};

}  // namespace

std::vector<JournalEntry> ReadJournal(const std::string& file, const std::string& encoding,
                                      const std::vector<std::string>& tableFiles,
                                      JournalDamage* damage) {
  const platform::PrivateFile opened = OpenJournalFile(file, false, kHeader, tableFiles);
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }  // read-only: nothing a close could lose
  } closer{opened.fd};
  JournalParser parser(encoding, file, damage);
  std::string buffer(1 << 16, '\0');
  for (;;) {
    const ssize_t n = ::read(opened.fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw Exception("Cannot read the journal " + file + ": " + std::strerror(errno));
    if (n == 0) {
      parser.End();
      break;
    }
    // Stops at the first damage: what follows is never read.
    if (!parser.Feed(std::string_view(buffer.data(), static_cast<size_t>(n)))) break;
  }
  // The explicit move is needed: returning a member would otherwise copy the vector.
  return std::move(parser.entries);
}

std::vector<JournalEntry> ParseJournal(const std::string& text, const std::string& encoding,
                                       const std::string& file, JournalDamage* damage) {
  JournalParser parser(encoding, file, damage);
  // End runs only if the text was read through without damage. `file` serves just for the
  // messages, and no file is opened.
  if (parser.Feed(text)) parser.End();
  return std::move(parser.entries);
}
