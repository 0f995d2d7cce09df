/*
 * Pins down how TIniFile reads settings, from text in memory and from files on disk. Most checks
 * ask for a key in [BDados] with a marker as the default, so the answer shows whether the key was
 * found. Tables of cases cover the syntax, hostile input and the size limit, each case with a
 * reason that is printed when it fails. Files that are missing or can't be read give the default,
 * whereas a file over the limit makes the constructor throw.
 */
#include "platform/ini/TIniFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/base/SafeFile.h"
#include "tests/support/TempDir.h"

namespace {

using platform::TIniFile;

// The text is a std::string and not a C string because some cases hold NUL bytes, which would
// otherwise end it early.
struct Case {
  const char* why;
  std::string text;
  std::string key;  // in section [BDados]
  std::string want;
};

// No case expects this text as a stored value, so a key that is missing can be told from one that
// is present but empty.
const std::string kDefault = "<default>";

TEST(TIniFile, ReadsAsTheProfileFunctionDoes) {
  // Literals with NUL bytes carry their length, which must be changed along with the text. The
  // UTF-16LE case is 48: 2 bytes of BOM and 23 characters of 2 bytes. In the UTF-16BE case the
  // third letter of the value is U+0101, which has no ANSI byte and is expected as "?". A key
  // found only in a repeated section gives the default, since the search ends with the first
  // section of that name.
  const Case cases[] = {
      // the reading rules
      {"key found", "[BDados]\nTipo=MSSQL\n", "Tipo", "MSSQL"},
      {"key case ignored", "[BDados]\ntipo=MSSQL\n", "Tipo", "MSSQL"},
      {"section case ignored", "[bdados]\nTipo=MSSQL\n", "Tipo", "MSSQL"},
      {"value case kept", "[BDados]\nTipo=mssql\n", "Tipo", "mssql"},
      {"empty value is not the default", "[BDados]\nTipo=\n", "Tipo", ""},
      {"missing key", "[BDados]\nCaminho=x\n", "Tipo", kDefault},
      {"missing section", "[Outra]\nTipo=MSSQL\n", "Tipo", kDefault},
      {"empty file", "", "Tipo", kDefault},
      {"bytes as stored", "[BDados]\nSenhaBD=N\xE3o\n", "SenhaBD", "N\xE3o"},
      {"backslashes kept", "[BDados]\nCaminho=C:\\Sistemas\\Dados\n", "Caminho", "C:\\Sistemas\\Dados"},
      // the syntax choices
      {"blanks around = dropped", "[BDados]\n  Tipo  =  MSSQL  \n", "Tipo", "MSSQL"},
      {"tabs dropped too", "[BDados]\n\tTipo\t=\tMSSQL\t\n", "Tipo", "MSSQL"},
      {"inner blanks kept", "[BDados]\nCaminho= C:\\Meus Dados \n", "Caminho", "C:\\Meus Dados"},
      {"double quotes dropped", "[BDados]\nCaminho=\" x \"\n", "Caminho", " x "},
      {"single quotes dropped", "[BDados]\nCaminho=' x '\n", "Caminho", " x "},
      {"unmatched quote kept", "[BDados]\nCaminho=\"x\n", "Caminho", "\"x"},
      {"mixed quotes kept", "[BDados]\nCaminho=\"x'\n", "Caminho", "\"x'"},
      {"a lone quote kept", "[BDados]\nCaminho=\"\n", "Caminho", "\""},
      {"; line is a comment", "[BDados]\n;Tipo=MSSQL\n", "Tipo", kDefault},
      {"; later in a value is kept", "[BDados]\nTipo=MSSQL ;x\n", "Tipo", "MSSQL ;x"},
      {"# is no comment mark", "[BDados]\n#x=1\nTipo=MSSQL\n", "Tipo", "MSSQL"},
      {"repeated key: first wins", "[BDados]\nTipo=MSSQL\nTipo=Interbase\n", "Tipo", "MSSQL"},
      {"repeated section: first wins", "[BDados]\nTipo=MSSQL\n[BDados]\nTipo=Interbase\n", "Tipo", "MSSQL"},
      {"key only in repeated section", "[BDados]\nCaminho=x\n[BDados]\nTipo=Interbase\n", "Tipo", kDefault},
      {"CR LF endings", "[BDados]\r\nTipo=MSSQL\r\nCaminho=x\r\n", "Tipo", "MSSQL"},
      {"UTF-8 BOM read as ANSI", "\xEF\xBB\xBF[BDados]\nSenhaBD=N\xC3\xA3o\n", "SenhaBD", "N\xE3o"},
      {"UTF-16LE BOM read as ANSI",
       std::string("\xFF\xFE[\0B\0D\0a\0d\0o\0s\0]\0\r\0\n\0S\0e\0n\0h\0a\0B\0D\0=\0N\0\xE3\0o\0\r\0\n\0", 48),
       "SenhaBD", "N\xE3o"},
      {"UTF-16BE BOM read as ANSI",
       std::string("\xFE\xFF\0[\0B\0D\0a\0d\0o\0s\0]\0\n\0S\0e\0n\0h\0a\0B\0D\0=\0N\x01\x01\0o\0\n", 44),
       "SenhaBD", "N?o"},
      {"lines before a section ignored", "Tipo=MSSQL\n[BDados]\nCaminho=x\n", "Tipo", kDefault},
      {"last line without newline", "[BDados]\nTipo=MSSQL", "Tipo", "MSSQL"},
      {"blanks inside brackets dropped", "[ BDados ]\nTipo=MSSQL\n", "Tipo", "MSSQL"},
      {"text after ] ignored", "[BDados] x\nTipo=MSSQL\n", "Tipo", "MSSQL"},
      {"line without = is no key", "[BDados]\nTipo\n", "Tipo", kDefault},
      {"only the first = splits", "[BDados]\nCaminho=a=b\n", "Caminho", "a=b"},
      {"a NUL ends the line's text", std::string("[BDados]\nTipo=MS\0SQL\n", 21), "Tipo", "MS"},
      {"blank lines anywhere", "\n\n[BDados]\n\n\nTipo=MSSQL\n\n", "Tipo", "MSSQL"},
      {"indented section", "   [BDados]\nTipo=MSSQL\n", "Tipo", "MSSQL"},
  };
  // Every case is parsed afresh, so none depends on the one before.
  for (const Case& c : cases)
    EXPECT_EQ(TIniFile::FromText(c.text).ReadString("BDados", c.key, kDefault), c.want) << c.why;
}

// A longer value is cut and not refused: 5000 characters come back as the first 2047.
TEST(TIniFile, ReturnsAtMost2047Characters) {
  const std::string longValue(5000, 'x');
  const TIniFile ini = TIniFile::FromText("[BDados]\nCaminho=" + longValue + "\n");
  EXPECT_EQ(ini.ReadString("BDados", "Caminho", ""), std::string(2047, 'x'));

  // A value of exactly the limit must come back whole, which catches a limit that is off by one.
  const std::string exact(2047, 'y');
  EXPECT_EQ(TIniFile::FromText("[BDados]\nCaminho=" + exact + "\n").ReadString("BDados", "Caminho", ""),
            exact);
}

TEST(TIniFile, BadInputGivesDefaultsWithoutCrashing) {
  std::string binary;
  // Fixed arithmetic instead of random bytes, so a failure can be repeated. As 131 is odd, each
  // run of 256 steps yields every byte value once, and 4096 steps yield each 16 times, NULs, line
  // ends and brackets included.
  for (int i = 0; i < 4096; ++i) binary += static_cast<char>((i * 131 + 7) % 256);
  // The text is longer than the 1 MiB allowed for a file, yet FromText must take it. Tipo stands
  // after the long line to show that reading goes on behind it.
  const std::string megaLine = "[BDados]\nCaminho=" + std::string(1 << 20, 'z') + "\nTipo=MSSQL\n";
  struct BadCase {
    const char* why;
    std::string text;
    std::string want;  // Tipo
  } const cases[] = {
      {"binary bytes", binary, kDefault},
      {"binary before a good section", binary + "\n[BDados]\nTipo=MSSQL\n", "MSSQL"},
      {"a 1 MB line", megaLine, "MSSQL"},
      {"no sections at all", "Tipo=MSSQL\nCaminho=x\n", kDefault},
      {"an unclosed section", "[BDados\nTipo=MSSQL\n", "MSSQL"},
  };
  for (const BadCase& c : cases)
    EXPECT_EQ(TIniFile::FromText(c.text).ReadString("BDados", "Tipo", kDefault), c.want) << c.why;
  // The long line itself is readable too, cut to the usual length.
  EXPECT_EQ(TIniFile::FromText(megaLine).ReadString("BDados", "Caminho", "").size(), 2047u);
}

TEST(TIniFile, UnreadableFilesGiveDefaults) {
  testsupport::TempDir dir;
  // Neither the constructor nor the read may throw here; a missing file acts like an empty one.
  EXPECT_EQ(TIniFile(dir.file("absent.ini")).ReadString("BDados", "Tipo", kDefault), kDefault);
  EXPECT_EQ(TIniFile(dir.path()).ReadString("BDados", "Tipo", kDefault), kDefault);  // a directory

  const std::string locked = dir.file("locked.ini");
  testsupport::WriteFile(locked, "[BDados]\nTipo=MSSQL\n");
  ::chmod(locked.c_str(), 0);
  // Root can read a file whatever its mode, so under root, as in many containers, the locked case
  // would find MSSQL and fail; it is left out there.
  const bool rootReadsAnyway = ::access(locked.c_str(), R_OK) == 0;
  if (!rootReadsAnyway) {
    EXPECT_EQ(TIniFile(locked).ReadString("BDados", "Tipo", kDefault), kDefault);
  }

  // The counterpart to the cases above: the same text in a readable file gives the value, so the
  // default there came from the file being unreadable and not from its contents.
  const std::string good = dir.file("good.ini");
  testsupport::WriteFile(good, "[BDados]\nTipo=MSSQL\n");
  EXPECT_EQ(TIniFile(good).ReadString("BDados", "Tipo", kDefault), "MSSQL");
}

// The size limit is on the file's bytes: a file of exactly the limit is read
// to its last line, one byte more is refused with an error naming the file.
TEST(TIniFile, FilesUpToTheSizeLimitAreRead) {
  constexpr size_t kLimit = TIniFile::kMaxFileBytes;
  // The case names below speak of 1 MiB, so a changed limit stops the build here until they are
  // looked at again.
  static_assert(kLimit == 1024 * 1024);
  // A comment line of padding, then the section, so the key is in the file's last bytes.
  const auto fileOf = [](size_t size) {
    // The tail is 21 bytes and the semicolon 1, so a file of 4096 gets 4074 bytes of padding and
    // comes out at exactly the size asked for. Sizes under 22 would make the count wrap round. A
    // reader that dropped the end of the file would lose the key.
    const std::string tail = "\n[BDados]\nTipo=MSSQL\n";
    return ";" + std::string(size - 1 - tail.size(), 'x') + tail;
  };
  struct SizeCase {
    const char* why;
    size_t size;
    bool read;
  } const cases[] = {
      {"well under", 4096, true},
      {"one byte under 1 MiB", kLimit - 1, true},
      {"exactly 1 MiB", kLimit, true},
      {"one byte over 1 MiB", kLimit + 1, false},
      {"2 MiB", 2 * kLimit, false},
  };
  for (const SizeCase& c : cases) {
    // A new folder for each case, so a file of another size is never in the way.
    testsupport::TempDir dir;
    const std::string file = dir.file("Halvoren.ini");
    testsupport::WriteFile(file, fileOf(c.size));
    if (c.read) {
      EXPECT_EQ(TIniFile(file).ReadString("BDados", "Tipo", kDefault), "MSSQL") << c.why;
      continue;
    }
    try {
      // The refusal has to come from the constructor, before any key is asked for; getting past it
      // is the failure.
      TIniFile ini(file);
      ADD_FAILURE() << c.why << ": read";
    } catch (const platform::EFileRefused& e) {
      // The reason is checked as well as the type, so a file refused on other grounds doesn't pass
      // for one that is too large.
      EXPECT_EQ(e.reason(), platform::EFileRefused::Reason::TooLarge) << c.why;
      EXPECT_NE(e.Message().find(file), std::string::npos) << c.why << ": " << e.Message();
    }
  }
}

}  // namespace
