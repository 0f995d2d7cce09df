#include "app/Journal.h"

#include <fcntl.h>
#include <unistd.h>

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

void WriteAll(int fd, const std::string& bytes, const std::string& file) {
  size_t done = 0;
  while (done < bytes.size()) {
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
        if (i >= line.size()) throw Exception("Unclosed quote in journal line: " + line);
        if (line[i] == '"') {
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
    if (line[i] != ',') throw Exception("Malformed journal line: " + line);
    ++i;
    if (i == line.size()) { fields.emplace_back(std::nullopt); break; }
  }
  return fields;
}

JournalWriter::JournalWriter(const std::string& file, const platform::data::TStringField& fornecedor,
                             const std::vector<std::string>& tableFiles)
    : file_(file), fornecedor_(fornecedor) {
  opened_ = OpenJournalFile(file, true, kHeader, tableFiles);
  fd_ = opened_.fd;
  if (::lseek(fd_, 0, SEEK_END) == 0) {
    try {
      WriteAll(fd_, std::string(kHeader) + "\n", file_);
    } catch (...) {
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

void JournalWriter::BeforePost(const std::string& oldCgc, const FieldValue& oldTipo,
                               const std::string& newCgc, const FieldValue& newTipo) {
  const std::string encoding = fornecedor_.DataSet()->Encoding();
  auto utf8 = [&](const FieldValue& v) -> FieldValue {
    if (!v) return std::nullopt;
    return platform::ConvertEncoding(*v, encoding, "UTF-8");
  };
  const FieldValue fornecedor = fornecedor_.Value();
  // Unbuffered: the line is with the system before the row is written.
  const std::string line =
      CsvLine({utf8(fornecedor), utf8(oldCgc), utf8(newCgc), utf8(oldTipo), utf8(newTipo)});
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
}

void JournalWriter::Sync() {
  if (::fdatasync(fd_) != 0)
    throw Exception("Cannot write the journal " + file_ + ": " + std::strerror(errno));
  synced_ = true;
}

std::vector<JournalEntry> ReadJournal(const std::string& file, const std::string& encoding,
                                      const std::vector<std::string>& tableFiles) {
  std::istringstream in(ReadJournalText(file, tableFiles));
  std::vector<JournalEntry> entries;
  std::string line;
  int number = 0;
  auto back = [&](const FieldValue& v) -> FieldValue {
    if (!v) return std::nullopt;
    return platform::ConvertEncoding(*v, "UTF-8", encoding);
  };
  while (std::getline(in, line)) {
    ++number;
    // A last line without its line end was cut short as it was written: its row wasn't.
    if (in.eof()) break;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line == kHeader) continue;
    const std::vector<FieldValue> f = ParseCsvLine(line);
    if (f.size() != 5 || !f[1] || !f[2])
      throw Exception("Journal " + file + ", line " + std::to_string(number) + ": expected 5 fields");
    entries.push_back({back(f[0]).value_or(""), *back(f[1]), *back(f[2]), back(f[3]), back(f[4])});
  }
  return entries;
}
