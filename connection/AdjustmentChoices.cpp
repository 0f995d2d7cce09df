/*
 * Both keys default to an empty string, so a missing one reads as off; the overload without
 * arguments looks the file up again each call.
 */
#include "connection/AdjustmentChoices.h"

#include "connection/ConnectionSettings.h"
#include "platform/ini/TIniFile.h"

AdjustmentChoices ReadAdjustmentChoices(const std::string& fileName) {
  const platform::TIniFile ini(fileName);
  AdjustmentChoices choices;
  choices.Lotes = ini.ReadString("Ajuste", "Lotes", "") == "Sim";
  choices.Progresso = ini.ReadString("Ajuste", "Progresso", "") == "Sim";
  return choices;
}

AdjustmentChoices ReadAdjustmentChoices() { return ReadAdjustmentChoices(SettingsFilePath()); }
