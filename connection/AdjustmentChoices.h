#pragma once
// How the user chose a run to go: section [Ajuste] of the settings file
// (SettingsFilePath(), the one [BDados] is read from). Each choice is on only
// when its key holds exactly "Sim", compared as SenhaBD is (case-sensitive,
// after the reader's trimming of blanks); any other value, or none, leaves it
// off, and then the run is the one the window has always done.
//   Lotes=Sim      the fast run: rows held and written per block or chunk, and
//                  rows that need no change skipped
//   Progresso=Sim  the window shows a progress dialog with Cancel during a run

#include <string>

struct AdjustmentChoices {
  bool Lotes = false;
  bool Progresso = false;
};

AdjustmentChoices ReadAdjustmentChoices();
AdjustmentChoices ReadAdjustmentChoices(const std::string& fileName);
