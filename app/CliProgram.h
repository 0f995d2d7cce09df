#pragma once
// ajustar-cgc-cli: the window's run without a window. Same settings file, same
// engine, same run. Prints the completion message and exits 0, or prints the
// error report's text on stderr and exits 1.

#include <iosfwd>

int RunCli(int argc, char** argv, std::ostream& out, std::ostream& err);
