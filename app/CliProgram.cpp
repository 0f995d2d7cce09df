#include "app/CliProgram.h"

#include <unistd.h>

#include <map>
#include <optional>
#include <ostream>
#include <string>

#include "adjust/AdjustmentRun.h"
#include "adjust/RowAdjustment.h"
#include "adjust/RowWalk.h"
#include "adjust/SupplierComponents.h"
#include "adjust/SuspiciousNumbers.h"
#include "adjust/TaxNumber.h"
#include "adjust/UndoRun.h"
#include "app/CliProgress.h"
#include "adjust/WriteCheck.h"
#include "app/Journal.h"
#include "connection/ConnectionSetup.h"
#include "platform/base/Exception.h"
#include "platform/base/TextEncoding.h"

namespace {

constexpr const char* kHelp =
    "Uso: ajustar-cgc-cli [--dry-run | --report | --journal ARQUIVO | --undo ARQUIVO]\n"
    "\n"
    "Ajusta os números de CPF e CNPJ da tabela Cad_Fornecedores, como o botão\n"
    "\"Executar processo\" da janela Ajustar CGC, sem abrir janela.\n"
    "\n"
    "Cada CGC fica só com seus dígitos; com 11 dígitos vira 000.000.000-00 (CPF)\n"
    "e com 14 dígitos vira 00.000.000/0000-00 (CNPJ). Um CNPJ alfanumérico válido\n"
    "(12 letras ou dígitos e 2 dígitos verificadores) vira 12.ABC.345/01DE-35,\n"
    "com as letras em maiúsculas. Um Tipo vazio recebe \"F\" ou \"J\" conforme o\n"
    "caso. Outros valores ficam como estão. Rodar de novo não muda mais nada.\n"
    "\n"
    "A conexão vem do arquivo Halvoren.ini do diretório atual, e só dele (sem ele,\n"
    "valem os padrões). O menu da área de trabalho abre a janela no diretório\n"
    "~/.config/ajustar-cgc, para que ela leia o de lá. Seção [BDados]:\n"
    "  Tipo       Standard (tabelas Paradox), Interbase ou MSSQL\n"
    "  Caminho    diretório das tabelas, servidor Interbase ou alias do SQL Server\n"
    "  UsuarioBD  usuário do SQL Server\n"
    "  SenhaBD    Sim para enviar a senha do SQL Server\n"
    "As senhas ficam em ~/.config/ajustar-cgc/senhas.ini (chmod 600).\n"
    "Os aliases Duromi (Interbase) e o do SQL Server ficam em aliases.ini, procurado\n"
    "primeiro em ~/.config/ajustar-cgc/ e depois em /etc/ajustar-cgc/ (ou no\n"
    "diretório que a variável de ambiente AJUSTAR_CGC_SYSCONFDIR indicar).\n"
    "\n"
    "Opções:\n"
    "  --dry-run          mostra o que mudaria, sem gravar nada nem travar registros:\n"
    "                     cada linha que mudaria (fornecedor, CGC e Tipo antes e\n"
    "                     depois), as que a tabela recusaria e por quê, e um resumo\n"
    "                     por quantidade de dígitos\n"
    "  --report           lista os números suspeitos e não muda nada: dígitos\n"
    "                     verificadores errados, um só dígito repetido, números de\n"
    "                     10 ou 13 dígitos que perderam zeros à esquerda, CNPJs que\n"
    "                     perderam zeros e seriam marcados como CPF, e CNPJs\n"
    "                     alfanuméricos com dígitos verificadores errados, cujas\n"
    "                     letras o ajuste apagaria\n"
    "  --journal ARQUIVO  durante o ajuste, acrescenta ao ARQUIVO (CSV em UTF-8) os\n"
    "                     valores antigos e novos de cada linha alterada, antes de gravá-la\n"
    "  --undo ARQUIVO     desfaz um ajuste: devolve os valores antigos do diário às\n"
    "                     linhas que ainda têm os valores novos; as que já têm os\n"
    "                     antigos contam como já desfeitas; as que mudaram desde\n"
    "                     então ficam como estão e são listadas\n"
    "  --help             mostra esta ajuda\n"
    "  --version          mostra a versão\n"
    "\n"
    "Saída: \"Processo realizado com sucesso\" e um resumo, código 0; em caso de\n"
    "erro, a mensagem do erro na saída de erros e código 1. Opções inválidas: código 2.\n"
    "\n"
    "Num terminal, o andamento aparece na saída de erros (linhas gravadas, linhas\n"
    "por segundo, tempo restante). Ctrl-C (SIGINT) ou SIGTERM param o ajuste depois\n"
    "da linha que está sendo gravada: as linhas anteriores ficam gravadas, as demais\n"
    "como estavam, e rodar de novo termina o trabalho. Código 130 (SIGINT) ou 143\n"
    "(SIGTERM).\n";

enum class Mode { Run, DryRun, Report, Undo };

struct Options {
  Mode mode = Mode::Run;
  std::string journal;  // --journal, or the file for --undo
};

// Returns the exit status when the arguments end the program.
std::optional<int> ParseOptions(int argc, char** argv, Options& options, std::ostream& out,
                                std::ostream& err) {
  bool modeGiven = false;
  auto setMode = [&](Mode m) {
    if (modeGiven) return false;
    modeGiven = true;
    options.mode = m;
    return true;
  };
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    bool ok = true;
    if (arg == "--help" || arg == "-h") {
      out << kHelp;
      return 0;
    } else if (arg == "--version") {
      out << "ajustar-cgc-cli " << AJC_VERSION << "\n";
      return 0;
    } else if (arg == "--dry-run") {
      ok = setMode(Mode::DryRun);
    } else if (arg == "--report") {
      ok = setMode(Mode::Report);
    } else if ((arg == "--journal" || arg == "--undo") && i + 1 < argc) {
      if (!options.journal.empty()) ok = false;
      options.journal = argv[++i];
      if (arg == "--undo") ok = ok && setMode(Mode::Undo);
    } else {
      err << "ajustar-cgc-cli: opção desconhecida ou incompleta: " << arg << "\n"
          << "Use --help para ver as opções.\n";
      return 2;
    }
    if (!ok) {
      err << "ajustar-cgc-cli: use só uma de --dry-run, --report, --journal e --undo.\n";
      return 2;
    }
  }
  if (options.mode != Mode::Run && options.mode != Mode::Undo && !options.journal.empty()) {
    err << "ajustar-cgc-cli: use só uma de --dry-run, --report, --journal e --undo.\n";
    return 2;
  }
  return std::nullopt;
}

// Table text shown in UTF-8, converted from the table's code page.
class Printer {
 public:
  Printer(std::ostream& out, std::string encoding) : out_(out), encoding_(std::move(encoding)) {}
  std::string Text(const std::string& value) const { return platform::ToUtf8(value, encoding_); }
  std::string Quoted(const platform::data::FieldValue& v) const {
    return v ? "\"" + Text(*v) + "\"" : "(vazio)";
  }
  std::ostream& out() { return out_; }

 private:
  std::ostream& out_;
  std::string encoding_;
};

void DryRun(SupplierComponents& c, std::ostream& out) {
  int visited = 0, changing = 0, failing = 0;
  std::string firstFailing;
  std::map<size_t, int> unchangedByDigits;
  std::optional<Printer> p;
  WalkRows(c.TFornecedores, [&] {
    if (!p) p.emplace(out, c.TFornecedores.Encoding());
    ++visited;
    const std::string cgc = c.TFornecedoresCGC.AsString();
    const platform::data::FieldValue tipo = c.TFornecedoresTipo.Value();
    const RowAdjustment adjustment = AdjustRow(cgc, tipo);
    if (!adjustment.Changes(cgc)) {
      ++unchangedByDigits[DigitsOnly(cgc).size()];
      return;
    }
    const std::string fornecedor = p->Text(c.TFornecedoresFornecedor.AsString());
    p->out() << fornecedor << ": CGC " << p->Quoted(cgc) << " -> "
             << p->Quoted(adjustment.cgc ? std::string(*adjustment.cgc) : cgc) << ", Tipo " << p->Quoted(tipo) << " -> "
             << p->Quoted(adjustment.tipo ? adjustment.tipo : tipo);
    // The run checks the same before its first write, and would be refused.
    if (const auto problem =
            ProblemWriting(adjustment, cgc, c.TFornecedoresCGC, c.TFornecedoresTipo)) {
      if (failing++ == 0) firstFailing = fornecedor;
      p->out() << "; falharia: " << problem->reason << "\n";
      return;
    }
    ++changing;
    p->out() << "\n";
  });
  out << "Linhas visitadas: " << visited << "; mudariam: " << changing
      << "; ficariam como estão: " << (visited - changing - failing);
  if (failing > 0) out << "; falhariam: " << failing;
  out << "\n";
  for (const auto& [digits, count] : unchangedByDigits)
    out << "  ficariam como estão com " << digits << " dígito" << (digits == 1 ? "" : "s") << ": "
        << count << "\n";
  if (failing > 0)
    out << "O ajuste seria recusado antes de gravar qualquer linha, no fornecedor " << firstFailing
        << ".\n";
  out << "Nada foi gravado.\n";
}

void Report(SupplierComponents& c, std::ostream& out) {
  int visited = 0, flagged = 0;
  std::optional<Printer> p;
  WalkRows(c.TFornecedores, [&] {
    if (!p) p.emplace(out, c.TFornecedores.Encoding());
    ++visited;
    const std::string cgc = c.TFornecedoresCGC.AsString();
    const std::vector<Suspicion> found = InspectTaxNumber(cgc);
    if (found.empty()) return;
    ++flagged;
    p->out() << p->Text(c.TFornecedoresFornecedor.AsString()) << ": CGC " << p->Quoted(cgc);
    for (const Suspicion s : found) p->out() << "; " << Describe(s);
    p->out() << "\n";
  });
  out << "Linhas visitadas: " << visited << "; suspeitas: " << flagged << "\nNada foi alterado.\n";
}

void Undo(SupplierComponents& c, const std::string& file, std::ostream& out) {
  // The table's code page is known once it is open.
  c.TFornecedores.Open();
  const std::string encoding = c.TFornecedores.Encoding();
  const std::vector<JournalEntry> journal =
      ReadJournal(file, encoding, c.Database1.TableFiles(c.TFornecedores.TableName()));
  const UndoSummary summary = UndoRun(c.TFornecedores, c.TFornecedoresFornecedor,
                                      c.TFornecedoresCGC, c.TFornecedoresTipo, journal);
  Printer p(out, encoding);
  for (const JournalEntry& e : summary.skipped)
    out << "Não desfeito (mudou desde o ajuste): " << p.Text(e.fornecedor) << ": CGC "
        << p.Quoted(e.newCgc) << ", Tipo " << p.Quoted(e.newTipo) << "\n";
  out << kCompletionMessage << "\n"
      << "Linhas do diário: " << journal.size() << "; desfeitas: " << summary.restored
      << "; não desfeitas: " << summary.skipped.size()
      << "; já desfeitas antes: " << summary.alreadyRestored << "\n";
}

}  // namespace

int RunCli(int argc, char** argv, std::ostream& out, std::ostream& err) {
  Options options;
  if (const auto status = ParseOptions(argc, argv, options, out, err)) return *status;
  // A real run stops between two rows on SIGINT or SIGTERM; the other modes
  // write nothing and may simply end.
  if (options.mode == Mode::Run) CatchStopSignals();
  try {
    SupplierComponents components;
    components.Loaded();
    SetUpConnection(components.Database1);
    switch (options.mode) {
      case Mode::DryRun: DryRun(components, out); break;
      case Mode::Report: Report(components, out); break;
      case Mode::Undo: Undo(components, options.journal, out); break;
      case Mode::Run: {
        std::optional<JournalWriter> journal;
        if (!options.journal.empty())
          journal.emplace(options.journal, components.TFornecedoresFornecedor,
                          components.Database1.TableFiles(components.TFornecedores.TableName()));
        CliRunObserver observer(journal ? &*journal : nullptr, err, isatty(STDERR_FILENO) == 1);
        RunSummary summary;
        try {
          summary = RunAdjustment(components.TFornecedores, components.TFornecedoresFornecedor,
                                  components.TFornecedoresCGC, components.TFornecedoresTipo,
                                  &observer);
        } catch (...) {
          observer.Finish();
          if (journal) journal->RunFailed(components.TFornecedores);
          throw;
        }
        observer.Finish();
        if (journal) journal->Sync();
        if (summary.stopped) {
          err << StoppedMessage(summary) << "\n";
          return 128 + StopSignal();
        }
        out << kCompletionMessage << "\n"
            << "Linhas visitadas: " << summary.visited << "; alteradas: " << summary.changed << "\n";
        break;
      }
    }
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
