#pragma once
// The program's block: start the application, create the main window, run.

void AjustarCgc();
