/*
 * Parses the command line, runs the one mode it picks against the supplier table, and turns the
 * outcome into an exit status. RunCli chooses the streams and hands the parsed options to Execute,
 * which builds the components and the connection and then calls DryRun, Report, Undo or
 * RunAdjustment. The two listing modes walk the rows through a Printer, which converts table text
 * to UTF-8 and sends each row to a text stream, a CSV or nowhere. Exceptions from the work end in
 * Execute, which prints the message and picks the status.
 */
#include "app/CliProgram.h"

#include <unistd.h>

#include <map>
#include <optional>
#include <ostream>
#include <sstream>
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
#include "app/CsvListing.h"
#include "app/ExitStatus.h"
#include "app/Journal.h"
#include "connection/AdjustmentChoices.h"
#include "app/SettingsNote.h"
#include "connection/ConnectionSetup.h"
#include "platform/base/Exception.h"
#include "platform/base/LockSharing.h"
#include "platform/base/TextEncoding.h"

namespace {

// The $CODES marker stands where HelpText puts the table of exit statuses. It must stay in the
// text exactly once, because only the first one found is replaced. The text is UTF-8, so its
// accented letters take more bytes than columns.
constexpr const char* kHelp =
    "Uso: ajustar-cgc-cli [--journal ARQUIVO] [--lotes] [--quiet]\n"
    "     ajustar-cgc-cli --dry-run | --report [--resumo] [--csv ARQUIVO] [--quiet]\n"
    "     ajustar-cgc-cli --undo ARQUIVO [--so-linhas-boas] [--quiet]\n"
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
    "                     perderam zeros e seriam marcados como CPF; e os que o\n"
    "                     ajuste deixa como estão por não ter uma só leitura: CNPJs\n"
    "                     alfanuméricos com dígitos verificadores errados, dois\n"
    "                     CNPJs válidos no mesmo valor, e um rótulo com dígitos que\n"
    "                     vale como CNPJ alfanumérico e como CPF. Cada linha diz o\n"
    "                     que o ajuste faria com o valor\n"
    "  --resumo           com --dry-run ou --report: só o resumo, sem as linhas\n"
    "  --csv ARQUIVO      com --dry-run ou --report: as linhas em CSV (UTF-8) no ARQUIVO,\n"
    "                     com as colunas do diário e mais situacao e motivo:\n"
    "                     fornecedor,cgc_antigo,cgc_novo,tipo_antigo,tipo_novo,situacao,motivo\n"
    "                     (situacao: mudaria, falharia ou suspeita). O ARQUIVO é criado\n"
    "                     (chmod 600) ou, se já tem uma listagem destas, substituído.\n"
    "                     Com \"-\", o CSV vai para a saída padrão e o resumo para a\n"
    "                     saída de erros\n"
    "  --quiet            nada na saída padrão (além do CSV de --csv -) quando tudo\n"
    "                     o que foi pedido foi feito (código 0); com outro código,\n"
    "                     a saída de sempre\n"
    "  --journal ARQUIVO  durante o ajuste, acrescenta ao ARQUIVO (CSV em UTF-8) os\n"
    "                     valores antigos e novos de cada linha alterada, antes de gravá-la;\n"
    "                     rodar de novo com o mesmo ARQUIVO acrescenta ao que ele tem\n"
    "  --undo ARQUIVO     desfaz um ajuste: devolve os valores antigos do diário às\n"
    "                     linhas que ainda têm os valores novos; as que já têm os\n"
    "                     antigos contam como já desfeitas; as que mudaram desde\n"
    "                     então, e as que mais de uma linha da tabela poderia ser\n"
    "                     (mesmo fornecedor, mesmos valores), ficam como estão e\n"
    "                     são listadas. Um diário danificado (uma linha cortada ao\n"
    "                     meio, ou bytes que um diário não tem, como os zeros que\n"
    "                     uma queda de energia deixa) não é usado: a mensagem diz\n"
    "                     a linha, e nada é desfeito\n"
    "  --so-linhas-boas   com --undo, num diário danificado: desfaz só as linhas\n"
    "                     anteriores à danificada (código 4)\n"
    "  --lotes            o ajuste rápido para tabelas grandes, como Lotes=Sim na\n"
    "                     seção [Ajuste] do Halvoren.ini: as linhas são gravadas\n"
    "                     por bloco (Paradox) ou confirmadas em lotes (servidores),\n"
    "                     e as que não mudam não são gravadas; um erro pode\n"
    "                     aparecer depois de visitadas linhas seguintes, e uma\n"
    "                     interrupção forçada perde até um lote\n"
    "  --help             mostra esta ajuda\n"
    "  --version          mostra a versão\n"
    "\n"
    "Saída: \"Processo realizado com sucesso\" e um resumo; em caso de erro, a\n"
    "mensagem do erro na saída de erros. Nas listagens, os caracteres de controle\n"
    "de um valor aparecem como \\n, \\r, \\t ou \\xHH: cada fornecedor ocupa uma linha.\n"
    "Sem Halvoren.ini, ou com um Tipo que não é Standard, Interbase nem MSSQL, os\n"
    "valores padrão valem, e a saída de erros diz qual tipo e qual diretório.\n"
    "\n"
    "Códigos de saída:\n"
    "$CODES"
    "\n"
    "Num terminal, o andamento aparece na saída de erros (linhas visitadas, linhas\n"
    "por segundo, tempo restante). Ctrl-C (SIGINT) ou SIGTERM param o ajuste depois\n"
    "da linha que está sendo gravada: as linhas anteriores ficam gravadas, as demais\n"
    "como estavam, e rodar de novo termina o trabalho.\n";

// Characters of a UTF-8 text: its bytes but the continuation bytes.
size_t Columns(const std::string& utf8) {
  // A continuation byte has the form 10xxxxxx, so masking with 0xC0 gives 0x80. "dígito" is 7
  // bytes, but the second byte of "í" is not counted, which gives 6.
  size_t n = 0;
  for (const char c : utf8) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

// kHelp with its table of exit statuses, each text wrapped to the width of the rest.
std::string HelpText() {
  std::string codes;
  for (const ExitStatusText& s : kExitStatuses) {
    // With a one-digit status this prefix is 2 + 1 + 4 = 7 columns, the same as the seven spaces
    // that start a continuation line below. A status of two digits would put its first line one
    // column out of step.
    std::string line = "  " + std::to_string(static_cast<int>(s.status)) + "    ";
    std::istringstream words(s.text);
    std::string word;
    for (bool first = true; words >> word; first = false) {
      // The 1 is the space before the word: a line of 70 columns takes a word of 7 (78 in all) but
      // wraps before one of 8. The first word never wraps, so a status can't be left alone on its
      // line, and a word wider than the line is still written whole.
      if (!first && Columns(line) + 1 + Columns(word) > 78) {
        codes += line + "\n";
        line = "       ";
      } else if (!first) {
        line += ' ';
      }
      line += word;
    }
    codes += line + "\n";
  }
  // These two are not in kExitStatuses: a stopped run returns 128 plus the signal's number, so
  // SIGINT (2) gives 130 and SIGTERM (15) gives 143.
  codes += "  130  parado por SIGINT (Ctrl-C)\n"
           "  143  parado por SIGTERM\n";
  std::string help = kHelp;
  // The 6 is the length of "$CODES". If the marker were gone, find would give npos and replace
  // would throw std::out_of_range, so --help would fail.
  help.replace(help.find("$CODES"), 6, codes);
  return help;
}

// Run is what happens when no mode switch is given. Run and Undo change the table; DryRun and
// Report only read it.
enum class Mode { Run, DryRun, Report, Undo };

// What ParseOptions fills in. Combinations that make no sense are refused there, so Execute can
// rely on them: summaryOnly and csv are set only for DryRun and Report, goodLinesOnly only for
// Undo.
struct Options {
  Mode mode = Mode::Run;
  bool lotes = false;  // --lotes: the batched run, whatever the settings say
  // One field serves both uses, and the mode tells them apart: a file to append to in Run, a file
  // to read in Undo.
  std::string journal;  // --journal, or the file for --undo
  bool summaryOnly = false;  // --resumo
  std::string csv;           // --csv; "-" is stdout
  bool quiet = false;        // --quiet
  bool goodLinesOnly = false;  // --so-linhas-boas
};

// Returns the exit status when the arguments end the program.
std::optional<int> ParseOptions(int argc, char** argv, Options& options, std::ostream& out,
                                std::ostream& err) {
  // Tells a mode that was asked for from the default Run. A second mode switch is refused even
  // when it repeats the first, as in --dry-run --dry-run.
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
    // Help and version end the parsing at once with status 0, so arguments after them are not
    // looked at. A bad argument before them has already ended it with 2.
    if (arg == "--help" || arg == "-h") {
      out << HelpText();
      return 0;
    } else if (arg == "--version") {
      out << "ajustar-cgc-cli " << AJC_VERSION << "\n";
      return 0;
    } else if (arg == "--dry-run") {
      ok = setMode(Mode::DryRun);
    } else if (arg == "--report") {
      ok = setMode(Mode::Report);
    } else if (arg == "--lotes") {
      options.lotes = true;
    } else if (arg == "--so-linhas-boas") {
      options.goodLinesOnly = true;
    } else if ((arg == "--journal" || arg == "--undo") && i + 1 < argc) {
      // Both switches share the one file name, so --journal with --undo, or either one given
      // twice, is caught here. As the last argument, without a file after it, a switch doesn't
      // reach this branch and is reported below as incomplete.
      if (!options.journal.empty()) ok = false;
      options.journal = argv[++i];
      // Only --undo sets a mode. --journal belongs to the default run, so its clash with --dry-run
      // or --report is found after the loop.
      if (arg == "--undo") ok = ok && setMode(Mode::Undo);
    } else if (arg == "--csv" && i + 1 < argc && options.csv.empty() && *argv[i + 1] != '\0') {
      // The increment steps over the file name, so it is not read as an option. A second --csv or
      // an empty name fails the condition above and falls through to the message for unknown or
      // incomplete options.
      options.csv = argv[++i];
    } else if (arg == "--resumo") {
      options.summaryOnly = true;
    } else if (arg == "--quiet") {
      options.quiet = true;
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
  // This waits until the whole line is read because switches may come in either order: in
  // "--journal a --dry-run" the mode is not yet known when the file name is taken.
  if (options.mode != Mode::Run && options.mode != Mode::Undo && !options.journal.empty()) {
    err << "ajustar-cgc-cli: use só uma de --dry-run, --report, --journal e --undo.\n";
    return 2;
  }
  const bool listing = options.mode == Mode::DryRun || options.mode == Mode::Report;
  if ((options.summaryOnly || !options.csv.empty()) && !listing) {
    err << "ajustar-cgc-cli: --resumo e --csv só valem com --dry-run ou --report.\n";
    return 2;
  }
  if (options.goodLinesOnly && options.mode != Mode::Undo) {
    err << "ajustar-cgc-cli: --so-linhas-boas vale só com --undo.\n";
    return 2;
  }
  // No status means the options are complete and agree with each other, and the program goes on.
  return std::nullopt;
}

// Where the rows of a dry run or a report go: a line each on `lines`, unless
// only the summary is asked for or the CSV takes them; and the CSV form.
struct Listing {
  // Null when the text lines are not wanted; Printer then writes them to a stream that drops them,
  // so the walks need no test of their own.
  std::ostream* lines = nullptr;
  // Not owned: the CsvListing lives in Execute and has to outlast the walk.
  CsvListing* csv = nullptr;
};

// Paradox tables are guarded by byte-range locks of our own: on a share that
// keeps each client's locks to itself, a program on another machine editing
// the table meanwhile is not kept out.
void WarnOfUnsharedLocks(SupplierComponents& c, std::ostream& err) {
  // Only the STANDARD driver's tables are files whose locks depend on the file system; for other
  // drivers there is nothing to warn about.
  if (c.Database1.DriverName() != "STANDARD") return;
  const std::vector<std::string> files = c.Database1.TableFiles(c.TFornecedores.TableName());
  if (files.empty()) return;
  const auto unshared = platform::LocksMayNotBeShared(files.front());
  if (!unshared) return;
  // This is only a warning: the run or undo goes ahead, and the exit status is not affected.
  err << "ajustar-cgc-cli: aviso: " << files.front() << " está num sistema de arquivos "
      << unshared->fileSystem << (unshared->option.empty() ? "" : " montado com " + unshared->option)
      << ", que pode não repassar as travas de registro a outros computadores: outro programa\n"
         "que edite a tabela de outro computador durante o ajuste pode perder alterações.\n";
}

// The first row a failed run did not write. The rows are visited from the
// first, `done` of them written (or held) before the failure; an error may
// name an earlier held row instead. A row being committed when the
// connection went away may have been: it counts as written, and undo tells
// it by its values.
int FirstNotWritten(const platform::data::EDBEngineError& e, int done) {
  // Rows count from 0. With 7 rows done, rows 0 to 6 are written, and an error that names no row
  // gives 7. One that names held row 4 gives 4, since the rows from there on were not written
  // either. A connection error at row 7 gives 8, so row 7 counts as written.
  const int row = e.Row() >= 0 ? e.Row() : done;
  return e.Category() == platform::data::ErrorCategory::Connection ? row + 1 : row;
}

// Table text shown in UTF-8, converted from the table's code page, each value
// on one line (app/CsvListing.h).
class Printer {
 public:
  // For output that goes to one stream with no CSV, as undo's list of lines left alone.
  Printer(std::ostream& out, std::string encoding)
      : out_(out), encoding_(std::move(encoding)) {}
  // Without a text stream, out_ refers to this object's own discarded_. A std::ostream can't be
  // copied, so a Printer can't be either, and the reference can't end up pointing into another
  // object; the walks therefore build it in place with emplace.
  Printer(const Listing& listing, std::string encoding)
      : out_(listing.lines != nullptr ? *listing.lines : discarded_),
        encoding_(std::move(encoding)),
        csv_(listing.csv) {}
  std::string Text(const std::string& value) const { return Shown(value, false); }
  // Keeps a null apart from an empty text: a null shows as (vazio) without quotes, an empty string
  // as a pair of quotes.
  std::string Quoted(const platform::data::FieldValue& v) const {
    return v ? "\"" + Shown(*v, true) + "\"" : "(vazio)";
  }
  std::ostream& out() { return out_; }
  // The current row in the CSV form, when one is asked for, with what the run
  // would write to it.
  void Csv(SupplierComponents& c, const RowAdjustment& adjustment, const char* situacao,
           const std::string& motivo) {
    // Callers call this for each listed row whether or not a CSV was asked for.
    if (csv_ == nullptr) return;
    const std::string cgc = c.TFornecedoresCGC.AsString();
    const platform::data::FieldValue tipo = c.TFornecedoresTipo.Value();
    // The values go in the table's own code page, with its name beside them. A field the
    // adjustment leaves alone gets its old value in the new column too, so an equal pair means no
    // change. The view may look into the local cgc, which therefore has to live until the call
    // returns.
    csv_->Row(encoding_, c.TFornecedoresFornecedor.AsString(), cgc,
              adjustment.cgc ? adjustment.cgc->View() : std::string_view(cgc), tipo,
              adjustment.tipo ? adjustment.tipo : tipo, situacao, motivo);
  }

 private:
  std::string Shown(const std::string& value, bool quoted) const {
    // The strict conversion comes first and throws on bytes that are not valid in the code page;
    // one bad value then falls back to the lossy form instead of ending the whole listing.
    try {
      return OneLine(platform::ConvertEncoding(value, encoding_, "UTF-8"), quoted);
    } catch (const platform::Exception&) {
      // ToUtf8 writes what it can't convert as \xNN: its backslashes stay as they are.
      return OneLine(platform::ToUtf8(value, encoding_), false);
    }
  }

  // A stream without a buffer: whatever is written to it fails quietly and goes nowhere.
  std::ostream discarded_{nullptr};
  std::ostream& out_;
  std::string encoding_;
  CsvListing* csv_ = nullptr;
};

// Whether the run would be refused.
bool DryRun(SupplierComponents& c, const Listing& listing, std::ostream& out) {
  // Each visited row is counted once as changing, failing or neither, so the rows left as they are
  // can be had by subtraction: 10 visited, 3 changing and 1 failing leave 6.
  int visited = 0, changing = 0, failing = 0;
  std::string firstFailing;
  std::map<size_t, int> unchangedByDigits;
  std::optional<Printer> p;
  WalkRows(c.TFornecedores, [&] {
    // Made at the first row and not before the walk, since the code page is known only once the
    // table is open. An empty table never needs it.
    if (!p) p.emplace(listing, c.TFornecedores.Encoding());
    ++visited;
    const std::string cgc = c.TFornecedoresCGC.AsString();
    const platform::data::FieldValue tipo = c.TFornecedoresTipo.Value();
    const RowAdjustment adjustment = AdjustRow(cgc, tipo);
    if (!adjustment.Changes(cgc)) {
      // Grouped by digits, not by length: "123.456" counts under 6, and a value without digits
      // under 0. The map keeps the groups in rising order for the summary.
      ++unchangedByDigits[DigitsOnly(cgc).size()];
      return;
    }
    const std::string fornecedor = p->Text(c.TFornecedoresFornecedor.AsString());
    // The line is left open here; the branches below finish it with a reason or with a bare line
    // end.
    p->out() << fornecedor << ": CGC " << p->Quoted(cgc) << " -> "
             << p->Quoted(adjustment.cgc ? std::string(*adjustment.cgc) : cgc) << ", Tipo " << p->Quoted(tipo) << " -> "
             << p->Quoted(adjustment.tipo ? adjustment.tipo : tipo);
    // The run checks the same before its first write, and would be refused.
    if (const auto problem =
            ProblemWriting(adjustment, cgc, c.TFornecedoresCGC, c.TFornecedoresTipo)) {
      // The increment comes after the test, so only the first failing supplier is kept, the one
      // the refusal message names.
      if (failing++ == 0) firstFailing = fornecedor;
      p->out() << "; falharia: " << OneLine(problem->reason, false) << "\n";
      p->Csv(c, adjustment, "falharia", problem->reason);
      return;
    }
    ++changing;
    p->out() << "\n";
    p->Csv(c, adjustment, "mudaria", {});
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
  // Rows that would merely change don't affect the answer; Execute makes a status of its own from
  // a true.
  return failing > 0;
}

// The number of suspect rows.
int Report(SupplierComponents& c, const Listing& listing, std::ostream& out) {
  int visited = 0, flagged = 0;
  std::optional<Printer> p;
  WalkRows(c.TFornecedores, [&] {
    if (!p) p.emplace(listing, c.TFornecedores.Encoding());
    ++visited;
    const std::string cgc = c.TFornecedoresCGC.AsString();
    const std::vector<Suspicion> found = InspectTaxNumber(cgc);
    if (found.empty()) return;
    // Counts rows, not reasons: a number with two suspicions adds one here and has both reasons on
    // its line.
    ++flagged;
    std::string reasons;
    for (const Suspicion s : found) reasons += (reasons.empty() ? "" : "; ") + std::string(Describe(s));
    p->out() << p->Text(c.TFornecedoresFornecedor.AsString()) << ": CGC " << p->Quoted(cgc) << "; "
             << reasons << "; " << WhatTheRunDoes(cgc, c.TFornecedoresTipo.Value()) << "\n";
    // The adjustment is worked out only to fill the new-value columns; nothing is written to the
    // row.
    p->Csv(c, AdjustRow(cgc, c.TFornecedoresTipo.Value()), "suspeita", reasons);
  });
  out << "Linhas visitadas: " << visited << "; suspeitas: " << flagged << "\nNada foi alterado.\n";
  return flagged;
}

// The number of journal lines left as they were.
size_t Undo(SupplierComponents& c, const std::string& file, bool goodLinesOnly, std::ostream& out) {
  // The table's code page is known once it is open.
  c.TFornecedores.Open();
  // Needed before the journal is read, because its UTF-8 text has to be compared with values in
  // the table's code page.
  const std::string encoding = c.TFornecedores.Encoding();
  JournalDamage damage;
  const std::vector<JournalEntry> journal =
      ReadJournal(file, encoding, c.Database1.TableFiles(c.TFornecedores.TableName()), &damage);
  // A line number above 0 marks the damage, and the journal then holds just the entries before
  // that line.
  if (damage.line > 0) {
    const std::string good = "as " + std::to_string(journal.size()) + " linhas do diário antes dela";
    // Thrown before UndoRun is called, so a damaged journal changes no row unless the good lines
    // were asked for.
    if (!goodLinesOnly)
      throw platform::Exception(damage.message + "\nO diário está danificado e nada foi desfeito; " +
                                "--so-linhas-boas desfaz só " + good + ".");
    out << damage.message << "\nO diário está danificado: foram usadas só " << good << ".\n";
  }
  const UndoSummary summary = UndoRun(c.TFornecedores, c.TFornecedoresFornecedor,
                                      c.TFornecedoresCGC, c.TFornecedoresTipo, journal);
  Printer p(out, encoding);
  for (const JournalEntry& e : summary.skipped)
    out << "Não desfeito (mudou desde o ajuste): " << p.Text(e.fornecedor) << ": CGC "
        << p.Quoted(e.newCgc) << ", Tipo " << p.Quoted(e.newTipo) << "\n";
  for (const JournalEntry& e : summary.ambiguous)
    out << "Não desfeito (mais de uma linha tem estes valores): " << p.Text(e.fornecedor)
        << ": CGC " << p.Quoted(e.newCgc) << ", Tipo " << p.Quoted(e.newTipo) << "\n";
  // The counts are journal lines, not table rows: a row changed by two runs and put back once
  // counts as two undone. The damaged line is in none of these figures, though it does count in
  // the value returned.
  out << kCompletionMessage << "\n"
      << "Linhas do diário: " << journal.size() << "; desfeitas: " << summary.restored
      << "; não desfeitas: " << summary.skipped.size() + summary.ambiguous.size()
      << "; já desfeitas antes ou nunca gravadas: " << summary.alreadyRestored << "\n";
  // A damaged line is one left as it was.
  return summary.skipped.size() + summary.ambiguous.size() + (damage.line > 0 ? 1 : 0);
}

// The work the options ask for. What it says on stdout goes to `out`; a CSV
// listing asked for on stdout goes to `stdOut`.
int Execute(const Options& options, std::ostream& out, std::ostream& stdOut, std::ostream& err) {
  try {
    SupplierComponents components;
    components.Loaded();
    NoteDefaultSettings(err);
    SetUpConnection(components.Database1);
    // Either source is enough to turn batching on, so leaving out --lotes does not turn off the
    // setting. It applies to undo as well, where a row's failure may then show up only at a later
    // row or at the close.
    components.TFornecedores.SetBatchWrites(options.lotes || ReadAdjustmentChoices().Lotes);
    if (options.mode == Mode::Run || options.mode == Mode::Undo) WarnOfUnsharedLocks(components, err);
    switch (options.mode) {
      case Mode::DryRun:
      case Mode::Report: {
        // Declared outside the walk and before the listing that points into it, so it is still
        // there when the last row is written.
        std::optional<CsvListing> csv;
        if (!options.csv.empty()) csv.emplace(options.csv, stdOut);
        Listing listing;
        // A CSV takes the rows away from the text output even when it goes to a file. --resumo
        // only stops the text lines: together with --csv the CSV still gets its rows.
        if (!options.summaryOnly && !csv) listing.lines = &out;
        if (csv) listing.csv = &*csv;
        // The summary once the listing is complete.
        std::ostringstream summary;
        const ExitStatus status =
            options.mode == Mode::DryRun
                ? (DryRun(components, listing, summary) ? kExitWouldBeRefused : kExitDone)
                : (Report(components, listing, summary) > 0 ? kExitSuspectRows : kExitDone);
        // Closed before the summary is shown, so if closing throws, no summary appears for a
        // listing that was not completed.
        if (csv) csv->Close();
        out << summary.str();
        return status;
      }
      case Mode::Undo:
        return Undo(components, options.journal, options.goodLinesOnly, out) > 0 ? kExitNotAllUndone : kExitDone;
      case Mode::Run: {
        // Declared before the observer, which keeps a pointer to it, and so destroyed after it.
        std::optional<JournalWriter> journal;
        if (!options.journal.empty())
          journal.emplace(options.journal, components.TFornecedoresFornecedor,
                          components.Database1.TableFiles(components.TFornecedores.TableName()));
        // The terminal test is on the process's standard error, file descriptor 2, and not on the
        // `err` stream passed in. Without --journal the observer gets a null journal.
        CliRunObserver observer(journal ? &*journal : nullptr, err, isatty(STDERR_FILENO) == 1);
        RunSummary summary;
        try {
          if (journal) {
            // The table has to be open, with its fields readable, for the journal to take the old
            // values ahead of the writes; this must come before RunAdjustment writes its first
            // row.
            components.TFornecedores.Open();
            journal->WriteAhead(components.TFornecedores, components.TFornecedoresCGC,
                                components.TFornecedoresTipo);
          }
          summary = RunAdjustment(components.TFornecedores, components.TFornecedoresFornecedor,
                                  components.TFornecedoresCGC, components.TFornecedoresTipo,
                                  &observer);
        } catch (const platform::data::EDBEngineError& e) {
          // Comes before the rethrow so that the progress display has ended when the outer handler
          // prints the error.
          observer.Finish();
          // With batched writes, rows already visited may still be held when the error comes, so
          // the count of rows done is not enough and the row named by the error decides.
          if (journal) journal->RunFailed(FirstNotWritten(e, observer.Done()));
          throw;
        } catch (...) {
          observer.Finish();
          // Other exceptions carry no row number, so the observer's count is all there is to go
          // by.
          if (journal) journal->RunFailed(observer.Done());
          throw;
        }
        observer.Finish();
        // A stopped run wrote the rows it visited; the others are as they were.
        if (journal) journal->RunEnded(summary.visited);
        // The stop message goes to `err` and the completion message is skipped. The status follows
        // the shell's convention of 128 plus the signal number, which a calling script can tell
        // from an error.
        if (summary.stopped) {
          err << StoppedMessage(summary) << "\n";
          return 128 + StopSignal();
        }
        out << kCompletionMessage << "\n"
            << "Linhas visitadas: " << summary.visited << "; alteradas: " << summary.changed << "\n";
        break;
      }
    }
    // Only a run that reached its last row gets here; the other modes return from inside the
    // switch.
    return kExitDone;
  } catch (const platform::EAbort&) {
    // An abort ends the program with the error status but without a message. Handlers are tried in
    // order, so this one has to stay ahead of the broader ones.
    return kExitError;
  } catch (const platform::Exception& e) {
    err << platform::ErrorReportText(e.Message()) << "\n";
    return ErrorExitStatus(e);
  } catch (const std::exception& e) {
    err << platform::ErrorReportText(e.what()) << "\n";
    return ErrorExitStatus(e);
  }
}

}  // namespace

// Returns the process's exit status. `out` and `err` stand for standard output and standard error,
// and everything said goes through them.
int RunCli(int argc, char** argv, std::ostream& out, std::ostream& err) {
  Options options;
  // The test is whether a status was returned, not its value: the 0 of --help ends the program
  // just as the 2 of a bad option does.
  if (const auto status = ParseOptions(argc, argv, options, out, err)) return *status;
  // A real run stops between two rows on SIGINT or SIGTERM; the other modes
  // write nothing and may simply end.
  if (options.mode == Mode::Run) CatchStopSignals();
  // The summary goes where the CSV listing does not.
  std::ostream& shown = options.csv == "-" ? err : out;
  // Two streams are passed because with --csv - they differ: the rows go to `out` and the summary
  // to `err`. Otherwise both are `out`.
  if (!options.quiet) return Execute(options, shown, out, err);
  // --quiet: what it says is held, and shown only when it did not do all it was asked.
  std::ostringstream held;
  // Only the text output is held back. Error messages, and a CSV on standard output, still go
  // straight to their streams.
  const int status = Execute(options, held, out, err);
  // A status can be other than kExitDone without an error: a report that found suspect rows still
  // shows its lines and summary under --quiet.
  if (status != kExitDone) shown << held.str();
  return status;
}
