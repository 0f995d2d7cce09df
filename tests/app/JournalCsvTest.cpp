/*
 * Checks the journal's CSV form from single lines up to whole texts, then the encoding conversion
 * on its own. Lines are written by CsvLine and read back by ParseCsvLine; ParseJournal is given a
 * header, good records and a damaged end. It throws at damage unless the caller passes a
 * JournalDamage, which then receives the line and message while the records before the damage are
 * returned.
 */
#include <gtest/gtest.h>

#include "app/Journal.h"
#include "platform/base/Exception.h"
#include "platform/base/TextEncoding.h"

namespace {

using platform::data::FieldValue;
using Fields = std::vector<FieldValue>;

TEST(JournalCsv, LinesRoundTrip) {
  struct Case {
    // A null field is written as nothing between its commas and an empty text as two quotes, so
    // the two stay apart when read back.
    const char* why;
    Fields fields;
    std::string line;
  } const cases[] = {
      {"plain", {"001", "12345678901", "123.456.789-01", std::nullopt, "F"},
       "\"001\",\"12345678901\",\"123.456.789-01\",,\"F\"\n"},
      {"empty text is not null", {"", "x", "y", "", ""}, "\"\",\"x\",\"y\",\"\",\"\"\n"},
      {"quotes and commas", {"a\"b", "1,2", "3", std::nullopt, std::nullopt},
       "\"a\"\"b\",\"1,2\",\"3\",,\n"},
      {"UTF-8 bytes kept", {"S\xC3\xA3o", "1", "2", "J", "J"}, "\"S\xC3\xA3o\",\"1\",\"2\",\"J\",\"J\"\n"},
      {"line ends inside quotes", {"001", "1\n2", "3\r\n", std::nullopt, "F"},
       "\"001\",\"1\n2\",\"3\r\n\",,\"F\"\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CsvLine(c.fields), c.line) << c.why;
    std::string line = c.line;
    // CsvLine ends its line with a line feed, but ParseCsvLine takes the record without it.
    line.pop_back();
    EXPECT_EQ(ParseCsvLine(line), c.fields) << c.why;
  }
}

TEST(JournalCsv, MalformedLinesAreErrors) {
  // In the third line the doubled quote reads as one quote inside the field, so the field is never
  // closed.
  for (const std::string line : {"\"unclosed", "\"a\"b,c", "\"a\"\"", "\"x\"y"})
    EXPECT_THROW(ParseCsvLine(line), platform::Exception) << line;
}

TEST(JournalCsv, RecordsSpanLinesAndACutLastOneIsDamage) {
  const std::string header = "fornecedor,cgc_antigo,cgc_novo,tipo_antigo,tipo_novo\n";
  const std::string text =
      header + "\"001\",\"a\nb\",\"c\",,\"F\"\r\n\"002\",\"x\",\"y\",\"J\",\"J\"\n\"003\",\"cut";
  EXPECT_THROW(ParseJournal(text, "UTF-8", "j.csv"), platform::Exception);
  JournalDamage damage;
  const std::vector<JournalEntry> got = ParseJournal(text, "UTF-8", "j.csv", &damage);
  EXPECT_EQ(damage.line, 5);
  EXPECT_EQ(damage.message.rfind("Journal j.csv, line 5: ", 0), 0u) << damage.message;
  // Must stop the test on a mismatch, as the entries are indexed below.
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].oldCgc, "a\nb");
  EXPECT_EQ(got[0].oldTipo, std::nullopt);
  EXPECT_EQ(got[1].fornecedor, "002");
  EXPECT_EQ(got[1].oldTipo, "J");
}

TEST(JournalCsv, DamageStopsTheReadingAtItsLine) {
  const std::string header = "fornecedor,cgc_antigo,cgc_novo,tipo_antigo,tipo_novo\n";
  const std::string good = "\"001\",\"S\xC3\xA3o 1\",\"2\",,\"F\"\n";
  struct Case {
    const char* why;
    std::string tail;  // after the header and one good record
    int line;          // 0: no damage
  } const cases[] = {
      {"a second good record, 4-byte UTF-8", "\"002\",\"\xF0\x9F\x98\x80\",\"3\",\"J\",\"J\"\n", 0},
      {"no line end", "\"002\",\"3\",\"4\",,", 3},
      {"a quote never closed", "\"002\",\"3\n\n\n", 3},
      {"a NUL byte", "\"002\",\"3\",\"4\",,\"\0\"\n", 3},
      {"zeros at a line's start", std::string(100, '\0'), 3},
      {"a stray continuation byte", "\"002\",\"\x80\",\"4\",,\n", 3},
      {"a sequence cut short", "\"002\",\"\xC3\",\"4\",,\n", 3},
      {"an overlong form", "\"002\",\"\xC0\x80\",\"4\",,\n", 3},
      {"a surrogate", "\"002\",\"\xED\xA0\x80\",\"4\",,\n", 3},
      {"above U+10FFFF", "\"002\",\"\xF4\x90\x80\x80\",\"4\",,\n", 3},
      {"four fields", "\"002\",\"3\",\"4\",\n", 3},
      {"a line longer than 1 MiB", "\"002\",\"" + std::string(1 << 20, '1') + "\",\"4\",,\n", 3},
      {"after a record spanning lines", "\"002\",\"3\n4\",\"5\",,\nbad\n", 5},
  };
  for (const Case& c : cases) {
    JournalDamage damage;
    const std::vector<JournalEntry> got = ParseJournal(header + good + c.tail, "UTF-8", "j.csv", &damage);
    EXPECT_EQ(damage.line, c.line) << c.why << ": " << damage.message;
    EXPECT_EQ(got.size(), c.line == 0 ? 2u : c.line == 5 ? 2u : 1u) << c.why;
    if (c.line > 0) {
      EXPECT_EQ(damage.message.rfind("Journal j.csv, line " + std::to_string(c.line), 0), 0u) << c.why;
      EXPECT_THROW(ParseJournal(header + good + c.tail, "UTF-8", "j.csv"), platform::Exception) << c.why;
    }
  }
}

TEST(TextEncoding, EveryWindows1252ByteRoundTripsThroughUtf8) {
  std::string bytes;
  for (int b = 0; b < 256; ++b) bytes += static_cast<char>(b);
  const std::string utf8 = platform::ConvertEncoding(bytes, "CP1252", "UTF-8");
  EXPECT_NE(utf8.find("\xC2\x81"), std::string::npos);  // 0x81 is U+0081
  EXPECT_NE(utf8.find("\xE2\x82\xAC"), std::string::npos);  // 0x80 is the euro sign
  EXPECT_EQ(platform::ConvertEncoding(utf8, "UTF-8", "CP1252"), bytes);
  // In order: a Cyrillic letter CP1252 lacks, a sequence cut short, an overlong form, and U+0080,
  // which no byte maps to because 0x80 is the euro sign.
  for (const std::string bad : {"\xD0\x96", "\xC3", "\xC0\x80", "\xC2\x80"})
    EXPECT_THROW(platform::ConvertEncoding(bad, "UTF-8", "CP1252"), platform::Exception) << bad;
}

}  // namespace
