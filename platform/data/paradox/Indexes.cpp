/*
 * Works out which columns each index of a table may cover. FindIndexes takes the primary key from
 * the table header, then lists the directory once and matches file names against the table's stem.
 * A numbered file gives its column in hex in the extension, and for .Xnn and composite .XGn files
 * CoverNamedColumns also matches the names in the index's own header. A directory that can't be
 * listed adds one entry covering every column.
 */
#include "platform/data/paradox/Indexes.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <optional>
#include <system_error>

#include "platform/base/TStrings.h"
#include "platform/data/paradox/ByteSource.h"

namespace platform::data::paradox {

namespace {

// The empty result for a non-hex character is what lets FindIndexes pass over a file such as
// T.XZ1.
std::optional<int> HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower >= 'a' && lower <= 'f') return lower - 'a' + 10;
  return std::nullopt;
}

// Column numbers count from 1 and covers from 0, so 3 sets covers[2]; in a table of 5 columns, 0
// or 6 marks all five.
void CoverColumn(IndexCover& cover, size_t oneBased) {
  if (oneBased >= 1 && oneBased <= cover.covers.size()) cover.covers[oneBased - 1] = true;
  else cover.covers.assign(cover.covers.size(), true);  // a column we don't have: can't tell
}

// Names of the columns an index file's header lists, matched against the
// table's. Returns false when the header can't be read.
bool CoverNamedColumns(const std::string& path, const TableHeader& table, IndexCover& cover,
                       bool useFieldNumber) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  try {
    FileSource source(fd);
    std::vector<uint8_t> bytes(source.Size() < kMaxHeaderSize ? static_cast<size_t>(source.Size())
                                                                : kMaxHeaderSize);
    const uint8_t* p = bytes.data();
    // The limit follows the count ReadAt returns, so a file too short for a field makes U8 or U16
    // throw, which ends in false.
    const uint8_t* limit = p + source.ReadAt(0, bytes.size(), bytes.data());
    close(fd);
    // 0x15: the column a single-column index refers to, from 1.
    if (useFieldNumber && U8(p, limit, 0x15) != 0) CoverColumn(cover, U8(p, limit, 0x15));
    const size_t count = U16(p, limit, 0x21);
    const uint8_t version = U8(p, limit, 0x39);
    const size_t descriptors = version <= 4 ? 0x58 : 0x78;
    const size_t nameSize = version >= 0x0C ? 261 : 79;
    // Skips the type and size pairs, one pointer, the field pointers and the table name: with 3
    // fields at version 4, 88 + 6 + 4 + 12 + 79 = 189.
    size_t at = descriptors + 2 * count + 4 + 4 * count + nameSize;
    for (size_t i = 0; i < count; ++i) {
      std::string name;
      // A name with no NUL before the limit ends in U8 throwing, not in a read past the buffer.
      for (char c; (c = static_cast<char>(U8(p, limit, at))) != 0; ++at) name += c;
      ++at;
      for (size_t col = 0; col < table.fields.size(); ++col)
        if (EqualsIgnoreCase(table.fields[col].name, name)) cover.covers[col] = true;
    }
    return true;
  } catch (const std::exception&) {
    close(fd);
    return false;
  }
}

}  // namespace

std::vector<IndexCover> FindIndexes(const std::string& dir, const std::string& tableFileName,
                                    const TableHeader& header) {
  const size_t columns = header.fields.size();
  std::vector<IndexCover> found;
  if (header.keyFieldCount > 0) {
    IndexCover key{"the primary key", std::vector<bool>(columns, false)};
    // The second bound keeps a key count larger than the table's field list from writing past
    // covers.
    for (size_t i = 0; i < header.keyFieldCount && i < columns; ++i) key.covers[i] = true;
    found.push_back(std::move(key));
  }

  const std::string stem = std::filesystem::path(tableFileName).stem().string();
  std::error_code ec;
  // Gathered in full first, because a .YGn is checked against the whole listing, whatever order
  // the directory gives.
  std::vector<std::string> names;
  for (auto it = std::filesystem::directory_iterator(dir, ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
    names.push_back(it->path().filename().string());
  // An error partway through the listing lands here too: the names read so far are dropped, and
  // the one entry stands for them all.
  if (ec) {
    // Index files we can't see may still be there.
    found.push_back({"an index the directory " + dir + " doesn't let us list",
                     std::vector<bool>(columns, true)});
    return found;
  }

  for (const std::string& name : names) {
    // <stem>.Xnn, .Ynn, .XGn, .YGn
    if (name.size() != stem.size() + 4 || name[stem.size()] != '.') continue;
    if (!EqualsIgnoreCase(name.substr(0, stem.size()), stem)) continue;
    const std::string ext = name.substr(stem.size() + 1);
    const char kind = static_cast<char>(std::toupper(static_cast<unsigned char>(ext[0])));
    if (kind != 'X' && kind != 'Y') continue;
    const bool composite = std::toupper(static_cast<unsigned char>(ext[1])) == 'G';
    // G is no hex digit, so a composite name needs just its last digit, while T.X0A needs both.
    const auto hi = HexDigit(ext[1]);
    const auto lo = HexDigit(ext[2]);
    if (!lo || (!composite && !hi)) continue;

    IndexCover cover{"the secondary index " + name, std::vector<bool>(columns, false)};
    const std::string path = (std::filesystem::path(dir) / name).string();
    if (composite) {
      // T.YG0 looks for T.XG0: if that is listed, its own entry speaks for both and this one is
      // skipped; if not, every column counts as covered.
      std::string partner = name;
      partner[stem.size() + 1] = 'X';  // compared without regard to case
      if (kind == 'Y') {
        // The .YGn indexes its .XGn; that file tells the columns.
        bool partnerExists = false;
        for (const std::string& other : names) partnerExists |= EqualsIgnoreCase(other, partner);
        if (partnerExists) continue;
        cover.covers.assign(columns, true);
      } else if (!CoverNamedColumns(path, header, cover, false)) {
        cover.covers.assign(columns, true);
      }
    } else {
      // T.X1F gives 1 * 16 + 15, column 31.
      CoverColumn(cover, static_cast<size_t>(*hi * 16 + *lo));
      if (kind == 'X') CoverNamedColumns(path, header, cover, true);
    }
    found.push_back(std::move(cover));
  }
  return found;
}

}  // namespace platform::data::paradox
