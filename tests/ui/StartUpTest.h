#pragma once

#include <QObject>

class StartUpTest : public QObject {
  Q_OBJECT

 private slots:
  void storedConnectionFailingStopsStartUp();
  void closingTheWindowEndsWithZero();
  void noDisplaySaysSoAndEndsWithOne_data();
  void noDisplaySaysSoAndEndsWithOne();
  void displayGoneWhileIdleEndsWithOne();
  void displayGoneMidRunStopsAfterTheRowBeingWritten();
  void frozenDisplayIsBounded_data();
  void frozenDisplayIsBounded();
};

// The program itself, run by this test executable as a child process, with a
// reader that reports every box and the window as lines on stdout, presses
// OK and closes the window.
int RunProgramUnderProbe(int argc, char** argv);
