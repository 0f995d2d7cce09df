#include "app/CliProgram.h"

#include <ostream>
#include <string>

#include "adjust/AdjustmentRun.h"
#include "adjust/SupplierComponents.h"
#include "connection/ConnectionSetup.h"
#include "platform/base/Exception.h"

namespace {

constexpr const char* kHelp =
    "Uso: ajustar-cgc-cli [--help]\n"
    "\n"
    "Ajusta os números de CPF e CNPJ da tabela Cad_Fornecedores, como o botão\n"
    "\"Executar processo\" da janela Ajustar CGC, sem abrir janela.\n"
    "\n"
    "Cada CGC fica só com seus dígitos; com 11 dígitos vira 000.000.000-00 (CPF)\n"
    "e com 14 dígitos vira 00.000.000/0000-00 (CNPJ). Um Tipo vazio recebe \"F\"\n"
    "ou \"J\" conforme o caso. Outros valores ficam como estão. Rodar de novo não\n"
    "muda mais nada.\n"
    "\n"
    "A conexão vem do arquivo Halvoren.ini do diretório atual, seção [BDados]:\n"
    "  Tipo       Standard (tabelas Paradox), Interbase ou MSSQL\n"
    "  Caminho    diretório das tabelas, servidor Interbase ou alias do SQL Server\n"
    "  UsuarioBD  usuário do SQL Server\n"
    "  SenhaBD    Sim para enviar a senha do SQL Server\n"
    "As senhas ficam em ~/.config/ajustar-cgc/senhas.ini (chmod 600).\n"
    "\n"
    "Saída: \"Processo realizado com sucesso\" e código 0; em caso de erro, a\n"
    "mensagem do erro na saída de erros e código 1.\n"
    "\n"
    "Opções:\n"
    "  --help     mostra esta ajuda\n";

}  // namespace

int RunCli(int argc, char** argv, std::ostream& out, std::ostream& err) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      out << kHelp;
      return 0;
    }
    err << "ajustar-cgc-cli: opção desconhecida: " << arg << "\n"
        << "Use --help para ver as opções.\n";
    return 2;
  }
  try {
    SupplierComponents components;
    components.Loaded();
    SetUpConnection(components.Database1);
    RunAdjustment(components.TFornecedores, components.TFornecedoresCGC,
                  components.TFornecedoresTipo);
    out << kCompletionMessage << "\n";
    return 0;
  } catch (const platform::EAbort&) {
    return 1;
  } catch (const platform::Exception& e) {
    err << platform::ErrorReportText(e.Message()) << "\n";
    return 1;
  } catch (const std::exception& e) {
    err << platform::ErrorReportText(e.what()) << "\n";
    return 1;
  }
}
