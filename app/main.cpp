#include "app/AjustarCgc.h"
#include "platform/ui/LastChance.h"

int main(int argc, char** argv) { return platform::ui::RunProgram(argc, argv, AjustarCgc); }
