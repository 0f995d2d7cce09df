#pragma once
// The user's choices for the run, section [Ajuste] of the settings file. Each
// is on only when its value is exactly "Sim"; without the section the run is
// the one the window has always done.
//   Lotes      rows held and written per block or chunk; rows that need no
//              change are skipped
//   Progresso  the window shows a progress dialog with Cancel

#include <string>

struct AdjustmentChoices {
  bool Lotes = false;
  bool Progresso = false;
};

// From the settings file the connection is read from (SettingsFilePath()).
AdjustmentChoices ReadAdjustmentChoices();
AdjustmentChoices ReadAdjustmentChoices(const std::string& fileName);
