/*
 * Passes the arguments and standard streams to RunCli and returns its result.
 */
#include <iostream>

#include "app/CliProgram.h"

int main(int argc, char** argv) { return RunCli(argc, argv, std::cout, std::cerr); }
