// What following a run costs: the same Paradox run with no observer, with the
// command line's (silent, as when stderr is no terminal; drawing, as on a
// terminal) and with the window's progress (offscreen). Prints the median
// seconds of each, contenders taking turns in a rotating order.
//   bench-progress DIR REPS     (DIR holds Cad_Fornecedores.DB, e.g. from bench-make-paradox)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include <QApplication>
#include <QWidget>

#include "adjust/AdjustmentRun.h"
#include "adjust/SupplierComponents.h"
#include "app/CliProgress.h"
#include "connection/ConnectionSetup.h"
#include "platform/ui/LongOperation.h"

namespace {

// Adapts the window's LongOperation to RunObserver: the run reports each step through Progress and
// asks StopRequested whether to end early, and both go straight to the one operation_ that lives
// as long as this object.
class WindowProgress : public RunObserver {
 public:
  explicit WindowProgress(QWidget* window) : operation_(window, "%1 de %2", "Cancelar") {}
  void Progress(int done, int toVisit) override { operation_.Step(done, toVisit); }
  bool StopRequested() override { return operation_.StopRequested(); }

 private:
  platform::ui::LongOperation operation_;
};

// Times one run over the table in dir. The components are built afresh on every call, so no table
// or connection state carries over from the previous contender. The clock starts once the database
// is connected and is read again before c is destroyed, so set-up and tear-down stay out of the
// figure. A null observer means a run nobody follows.
double TimedRun(const std::string& dir, RunObserver* observer) {
  SupplierComponents c;
  c.Loaded();
  // The braces fill Tipo, SenhaBD, UsuarioBD and Caminho in that order. ApplyConnectionSettings
  // leaves the database closed, hence the SetConnected after it.
  ApplyConnectionSettings(c.Database1, {"Standard", "", "", dir});
  c.Database1.SetConnected(true);
  const auto start = std::chrono::steady_clock::now();
  RunAdjustment(c.TFornecedores, c.TFornecedoresFornecedor, c.TFornecedoresCGC, c.TFornecedoresTipo, observer);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: bench-progress DIR REPS\n");
    return 2;
  }
  // Must come before the QApplication, which picks its platform plugin while it is constructed.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QWidget window;
  window.show();
  const std::string dir = argv[1], table = dir + "/Cad_Fornecedores.DB";
  const std::string work = dir + "/run";
  std::filesystem::create_directories(work);
  // atoi gives 0 for text that is no number; the loop then never runs, seconds stays empty and
  // nothing is printed.
  const int reps = std::atoi(argv[2]);
  std::ofstream devNull("/dev/null");

  using Make = std::function<std::unique_ptr<RunObserver>()>;
  // Factories rather than observers, so that each run gets a new one with no progress left from an
  // earlier run.
  const std::vector<std::pair<const char*, Make>> contenders = {
      {"none", [] { return nullptr; }},
      {"cli-silent", [&] { return std::make_unique<CliRunObserver>(nullptr, devNull, false); }},
      {"cli-terminal", [&] { return std::make_unique<CliRunObserver>(nullptr, devNull, true); }},
      {"window", [&] { return std::make_unique<WindowProgress>(&window); }},
  };
  std::map<std::string, std::vector<double>> seconds;
  for (int rep = 0; rep < reps; ++rep)
    for (size_t k = 0; k < contenders.size(); ++k) {
      // Rotates the starting point: rep 0 runs contenders 0, 1, 2, 3 and rep 1 runs 1, 2, 3, 0, so
      // none always profits from going last.
      const auto& [name, make] = contenders[(k + rep) % contenders.size()];
      // Puts the original table back before each run, so every contender meets the same unadjusted
      // rows.
      std::filesystem::copy_file(table, work + "/Cad_Fornecedores.DB",
                                 std::filesystem::copy_options::overwrite_existing);
      const std::unique_ptr<RunObserver> observer = make();
      seconds[name].push_back(TimedRun(work, observer.get()));
    }
  for (auto& [name, s] : seconds) {
    std::sort(s.begin(), s.end());
    // With an even number of runs this takes the upper of the two middle values: of 4 sorted
    // times, index 2.
    std::printf("progress %-13s median %.3f s  (min %.3f, max %.3f, %d runs)\n", name.c_str(),
                s[s.size() / 2], s.front(), s.back(), reps);
  }
  return 0;
}
