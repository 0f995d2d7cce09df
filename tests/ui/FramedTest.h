#pragma once

#include <QObject>

// The window and its boxes on a real X server with a window manager, which
// frames them after they are shown.
class FramedTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void cleanup();
  void boxesCentredByTheirFrame();
  void progressDialogCentredWithinTheScreen();
  void closeRequestDuringADefaultRunDoesNothing();
  void maximisedTakesTheScreen();
};

// The window on an X server that has no window manager when it shows.
class LateWindowManagerTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void cleanup();
  void windowFittedWhenFramedLater();
};
