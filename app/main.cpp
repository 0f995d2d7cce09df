#include <cstdlib>
#include <iostream>

#include "app/AjustarCgc.h"
#include "platform/ui/DisplayProbe.h"
#include "platform/ui/LastChance.h"

int main(int argc, char** argv) {
  if (!platform::ui::DisplayAvailable()) {
    // Without a display there is no window, but the command line does the same run.
    const char* display = std::getenv("DISPLAY");
    std::cerr << "ajustar-cgc: não foi possível abrir a tela gráfica ("
              << (display != nullptr && *display != '\0' ? "DISPLAY=" + std::string(display)
                                                         : std::string("DISPLAY não definido"))
              << ").\nSem tela, use ajustar-cgc-cli, que faz o mesmo ajuste na linha de comando.\n";
    return 1;
  }
  return platform::ui::RunProgram(argc, argv, AjustarCgc);
}
