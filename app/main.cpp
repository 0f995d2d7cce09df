/*
 * Starts the window program only if the graphical display answers a probe; otherwise it points to
 * the command-line program on stderr and exits with 1.
 */
#include <iostream>

#include "app/AjustarCgc.h"
#include "platform/ui/DisplayProbe.h"
#include "platform/ui/LastChance.h"

int main(int argc, char** argv) {
  using platform::ui::DisplayState;
  const DisplayState display = platform::ui::ProbeDisplay();
  // Silent is reported with the time limit in seconds; any other state but Answers, as a display
  // that couldn't be opened.
  if (display != DisplayState::Answers) {
    // Without a display there is no window, but the command line does the same run.
    std::cerr << "ajustar-cgc: "
              << (display == DisplayState::Silent
                      ? "a tela gráfica (" + platform::ui::DisplayNamed() + ") não respondeu em " +
                            std::to_string(platform::ui::kDisplayAnswerBound.count()) + " segundos"
                      : "não foi possível abrir a tela gráfica (" + platform::ui::DisplayNamed() + ")")
              << ".\nSem tela, use ajustar-cgc-cli, que faz o mesmo ajuste na linha de comando.\n";
    return 1;
  }
  return platform::ui::RunProgram(argc, argv, AjustarCgc);
}
