// make-demo-table DIR: writes DIR/Cad_Fornecedores.DB, a supplier register with
// tax numbers of every kind, stored out of supplier-code order, and
// DIR/Halvoren.ini pointing the program at DIR.

#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>

#include "tools/paradox/TableWriter.h"

namespace {

// One row of the table, its members in the order of the columns in WriteTable. The texts are
// stored as given, so they must fit the column widths: the CGC of supplier 012, with its outer and
// inner blanks, takes up exactly the 20 characters allowed.
struct Supplier {
  const char* fornecedor;
  const char* cgc;   // "" holds no value
  const char* tipo;  // "" holds no value
  const char* nome;  // Windows-1252
};

// In file order, which is not supplier-code order.
const Supplier kSuppliers[] = {
    {"017", "12345678000195", "", "Distribuidora Horizonte Ltda"},
    {"003", "12345678901", "", "Jo\xE3o Batista Ferreira"},
    {"025", "", "", "Fornecedor sem CGC"},
    {"009", "11.222.333/0001-81", "J", "Metal\xFArgica Tr\xEAs Irm\xE3os S.A."},
    {"001", "123.456.789-09", "",
     "Maria das Gra\xE7"
     "as Souza"},
    {"021", "98765432100", "J", "Comercial Pereira (CPF com tipo J)"},
    {"012", " 12 345 678 0001 95 ", "", "Padaria S\xE3o Jorge"},
    {"030", "CPF 52998224725", "", "Ant\xF4nio Carlos Lima"},
    {"005", "1234567890", "", "Oficina do Z\xE9 (10 d\xEDgitos)"},
    {"014", "123456789012", "", "Importadora 12 d\xEDgitos"},
    {"027", "1234567890123", "F", "Exportadora 13 d\xEDgitos"},
    {"008", "123456789012345", "", "Transportes 15 d\xEDgitos"},
    {"019", "", "J", "Cooperativa sem CGC"},
    {"002", "45.997.418/0001-53", "", "Papelaria Central Ltda"},
    {"023", "34028316000103", "F", "Construtora Vale (CNPJ com tipo F)"},
    {"011", "ISENTO", "", "Feira Livre Municipal"},
    {"006", "00000000000", "", "Cadastro Provis\xF3rio"},
    {"029", "111.444.77735", "", "Ana Paula Rocha"},
    {"015", "CNPJ 60701190000104", "", "Banco Exemplo S.A."},
    {"004", "39053344705", "F", "Carlos Eduardo Nunes"},
    {"026", "07.526.557/0001-00", "J", "Loja de Ferragens Progresso"},
    {"010", "+1234567890", "", "Com\xE9rcio Sinal Mais"},
    {"018", "529.982.247-25", "F", "Fernanda Alves"},
    {"024", "0", "", "Cadastro Incompleto"},
    {"007", "33.000.167/1000-00", "", "Petr\xF3leo Exemplo S.A."},
    {"022", "  ", "", "S\xF3 brancos"},
    {"013", "86.234.561-97", "", "Jos\xE9 Ricardo Dias"},
    {"028", "191", "", "Servi\xE7o de Emerg\xEAncia"},
    {"016", "27865757000102", "", "Atacado Bom Pre\xE7o"},
    {"020", "12.345.678/0001-9", "", "Cadastro com d\xEDgito faltando"},
};

// Creates the table at path and fills it from kSuppliers.
void WriteTable(const std::string& path) {
  using tools::paradox::Column;
  using tools::paradox::FieldType;
  tools::paradox::TableOptions options;
  // The file's base name without the extension; main builds the path with the same name, so change
  // both together.
  options.tableName = "Cad_Fornecedores";
  tools::paradox::TableWriter out(path,
                                  {{"Fornecedor", FieldType::Alpha, 3},
                                   {"CGC", FieldType::Alpha, 20},
                                   {"Tipo", FieldType::Alpha, 1},
                                   {"Nome", FieldType::Alpha, 40}},
                                  options);
  // The numbers below are positions in the column list above, so a column inserted there shifts
  // them. Rows go out in array order, 017 first and then 003, which keeps the file out of code
  // order.
  for (const Supplier& s : kSuppliers) {
    out.SetAlpha(0, s.fornecedor);
    out.SetAlpha(1, s.cgc);
    out.SetAlpha(2, s.tipo);
    out.SetAlpha(3, s.nome);
    out.AppendRow();
  }
  // Comes once, after the last row.
  out.Finish();
}

void WriteSettings(const std::string& path, const std::string& tableDir) {
  // Binary mode keeps the explicit CRLF line ends from being translated; an existing settings file
  // is replaced.
  std::ofstream ini(path, std::ios::binary | std::ios::trunc);
  ini << "[BDados]\r\nTipo=Standard\r\nCaminho=" << tableDir << "\r\n";
  // Closing before the check flushes the buffer, so a write that fails only at that point is still
  // noticed. A failed open leaves the stream in the same failed state and ends in the same
  // exception.
  ini.close();
  if (!ini) throw std::runtime_error("cannot write " + path);
}

}  // namespace

// Exit codes: 0 when both files are written, 1 when an exception stops the work, 2 for a wrong
// number of arguments.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "Uso: make-demo-table DIRETORIO\n");
    return 2;
  }
  try {
    // Made absolute because the path also goes into the settings file, where a relative one would
    // depend on the directory the program starts in: `demo` given in /tmp is stored as /tmp/demo.
    const std::filesystem::path dir = std::filesystem::absolute(argv[1]);
    // Must precede both writes. Missing parents are created too, and a directory that already
    // exists is no error.
    std::filesystem::create_directories(dir);
    WriteTable((dir / "Cad_Fornecedores.DB").string());
    // Written after the table, so a table that fails with an exception leaves no new settings file
    // pointing at it.
    WriteSettings((dir / "Halvoren.ini").string(), dir.string());
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make-demo-table: %s\n", e.what());
    return 1;
  }
}
