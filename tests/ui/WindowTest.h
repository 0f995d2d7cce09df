/*
 * Qt Test runs these private slots as separate tests and calls cleanup() after each, which
 * destroys the forms and clears FTolvemar for the next window.
 */
#pragma once

#include <QObject>

class WindowTest : public QObject {
  Q_OBJECT

 private slots:
  void cleanup();
  void description();
  void creationOrder();
  void clickAdjustsParadoxTable();
  /* Fills the rows for the slot named without _data. */
  void keysPressTheFocusedButton_data();
  void keysPressTheFocusedButton();
  void defaultRunShowsOnlyTheCompletionMessage();
  void shortRunShowsNoProgress();
  void longRunShowsProgressAndStops_data();
  void longRunShowsProgressAndStops();
  void keysThatStartARunDoNotStopIt();
  void unknownAliasReportedBeforeWindowAndOnEveryClick();
  void missingDirectoryReportedOnClick();
  void errorReportFullStop_data();
  void errorReportFullStop();
  void abortIsSilent();
  void messageLoopCatchesHandlerErrors();
  void titleRule_data();
  void titleRule();
};
