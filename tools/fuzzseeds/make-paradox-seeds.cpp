// make-paradox-seeds DIR: seed table files for the Paradox reader fuzzer,
// written with our own table writer: the supplier register in each file
// version, block size and code page we read, with other column types beside
// it, several blocks, an empty table, a keyed variant and a short CGC column.
#include <cstdio>
#include <exception>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/paradox/TableWriter.h"

namespace {

using tools::paradox::Column;
using tools::paradox::FieldType;
using tools::paradox::TableOptions;
using tools::paradox::TableWriter;

// "" holds no value.
const char* const kCgc[] = {"12345678000195", "123.456.789-01", "", " 12 345 678 0001 95 ",
                            "CPF 52998224725", "1234567890", "ISENTO", "\xE9\xE3\xE7"};
const char* const kTipo[] = {"", "F", "J"};

struct Seed {
  const char* name;
  TableOptions options;
  int cgcSize;
  int rows;
  bool otherTypes;  // Long, Number, Date, Logical, BCD and Short beside the Alpha columns
};

std::vector<Seed> Seeds() {
  auto opts = [](uint8_t version, uint16_t codePage, int blockKiB) {
    TableOptions o;
    o.fileVersion = version;
    o.codePage = codePage;
    o.blockSizeKiB = blockKiB;
    o.tableName = "Cad_Fornecedores";
    return o;
  };
  return {
      {"v7-2k-suppliers", opts(0x0C, 1252, 2), 20, 12, false},
      {"v4-1k-cp850-blocks", opts(0x09, 850, 1), 20, 40, false},
      {"v5-4k-types", opts(0x0B, 1252, 4), 20, 9, true},
      {"v7-1k-types-blocks", opts(0x0C, 1252, 1), 20, 30, true},
      {"v7-empty", opts(0x0C, 1252, 2), 20, 0, false},
      {"v6-short-cgc", opts(0x06, 437, 1), 12, 6, false},
  };
}

void Write(const std::string& path, const Seed& s) {
  std::vector<Column> columns = {{"Fornecedor", FieldType::Alpha, 3},
                                 {"CGC", FieldType::Alpha, s.cgcSize},
                                 {"Tipo", FieldType::Alpha, 1}};
  if (s.otherTypes) {
    columns.push_back({"Codigo", FieldType::Long, 0});
    columns.push_back({"Saldo", FieldType::Number, 0});
    columns.push_back({"Desde", FieldType::Date, 0});
    columns.push_back({"Ativo", FieldType::Logical, 0});
    columns.push_back({"Limite", FieldType::BCD, 2});
    columns.push_back({"Prazo", FieldType::Short, 0});
  } else {
    columns.push_back({"Nome", FieldType::Alpha, 40});
  }
  TableWriter out(path, columns, s.options);
  for (int r = 0; r < s.rows; ++r) {
    char code[4];
    std::snprintf(code, sizeof code, "%03d", (r * 7) % 1000);  // not in code order
    out.SetAlpha(0, code);
    const std::string cgc = kCgc[r % std::size(kCgc)];
    out.SetAlpha(1, cgc.substr(0, static_cast<size_t>(s.cgcSize)));
    out.SetAlpha(2, kTipo[r % std::size(kTipo)]);
    if (s.otherTypes) {
      if (r % 4 != 3) {  // every fourth row: the other columns hold no value
        out.SetLong(3, r * 1000 - 5000);
        out.SetNumber(4, r * 1.25 - 3);
        out.SetDate(5, 2001 + r % 20, 1 + r % 12, 1 + r % 28);
        out.SetLogical(6, r % 2 == 0);
        out.SetBCD(7, r % 2 ? "-12.50" : "1234.05");
        out.SetShort(8, static_cast<int16_t>(r - 3));
      }
    } else {
      out.SetAlpha(3, "Fornecedor " + std::string(code));
    }
    out.AppendRow();
  }
  out.Finish();
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteAll(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out) throw std::runtime_error("cannot write " + path);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make-paradox-seeds DIR\n");
    return 2;
  }
  try {
    const std::string dir = argv[1];
    for (const Seed& s : Seeds()) Write(dir + "/" + s.name + ".DB", s);
    // The first seed as a keyed table on Fornecedor: file type 0 (0x04), one key field (0x23).
    std::string keyed = ReadAll(dir + "/v7-2k-suppliers.DB");
    keyed[0x04] = 0;
    keyed[0x23] = 1;
    WriteAll(dir + "/v7-2k-keyed.DB", keyed);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make-paradox-seeds: %s\n", e.what());
    return 1;
  }
}
