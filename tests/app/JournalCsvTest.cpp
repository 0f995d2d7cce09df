#include <gtest/gtest.h>

#include "app/Journal.h"
#include "platform/base/Exception.h"

namespace {

using platform::data::FieldValue;
using Fields = std::vector<FieldValue>;

TEST(JournalCsv, LinesRoundTrip) {
  struct Case {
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
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CsvLine(c.fields), c.line) << c.why;
    std::string line = c.line;
    line.pop_back();
    EXPECT_EQ(ParseCsvLine(line), c.fields) << c.why;
  }
}

TEST(JournalCsv, MalformedLinesAreErrors) {
  for (const std::string line : {"\"unclosed", "\"a\"b,c", "\"a\"\"", "\"x\"y"})
    EXPECT_THROW(ParseCsvLine(line), platform::Exception) << line;
}

}  // namespace
