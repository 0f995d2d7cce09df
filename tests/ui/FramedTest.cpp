// Run by under-window-manager.sh on Xvfb with openbox: the frame, title bar
// included, is what has to sit in the middle of the screen.

#include "tests/ui/FramedTest.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include "app/UTolvemar.h"
#include "platform/data/Errors.h"
#include "platform/ui/TApplication.h"
#include "tests/ui/BoxReader.h"
#include "tests/ui/Workspace.h"
#include "tests/ui/X11Frame.h"

using platform::ui::Application;

namespace {

// How long a window manager may take to frame and place a window before the
// place it has then is taken as final. Only bounds the wait; nothing is timed.
constexpr int kFramingWaitMs = 10'000;

QRect Screen() { return QGuiApplication::primaryScreen()->geometry(); }

bool Centred(const QRect& frame) {
  const QRect screen = Screen();
  return frame.x() == screen.x() + (screen.width() - frame.width()) / 2 &&
         frame.y() == screen.y() + (screen.height() - frame.height()) / 2;
}

// Framed: the frame window is larger than the client, by the title bar at least.
bool Framed(const QWidget& window) { return X11Frame(window).height() > window.height(); }

}  // namespace

void FramedTest::initTestCase() {
  if (QGuiApplication::platformName() != QStringLiteral("xcb"))
    QFAIL("FramedTest needs an X server with a window manager: run it by under-window-manager.sh");
}

void FramedTest::cleanup() {
  Application.DestroyForms();
  FTolvemar = nullptr;
}

void FramedTest::boxesCentredByTheirFrame() {
  Workspace workspace;
  WriteSuppliers(workspace.TableDir(), {{"001", "12345678901", {}}});
  Application.CreateForm(FTolvemar);
  FTolvemar->Show();
  QVERIFY(QTest::qWaitForWindowExposed(FTolvemar->Widget()));

  std::vector<QRect> frames;
  std::vector<bool> framed;
  QDeadlineTimer deadline;
  bool waiting = false;
  BoxReader::Hooks hooks;
  hooks.ready = [&](const QMessageBox& box) {
    if (!waiting) deadline = QDeadlineTimer(kFramingWaitMs);
    waiting = true;
    const bool done = (Framed(box) && Centred(X11Frame(box))) || deadline.hasExpired();
    if (done) {
      frames.push_back(X11Frame(box));
      framed.push_back(Framed(box));
      waiting = false;
    }
    return done;
  };
  BoxReader boxes(std::move(hooks));
  QTest::mouseClick(FTolvemar->Button1->Control(), Qt::LeftButton);  // the completion message
  Application.ShowException(platform::data::EDatabaseError("Record locked by another user."));

  QCOMPARE(boxes.Boxes().size(), size_t{2});
  QCOMPARE(boxes.Boxes()[0].text, QStringLiteral("Processo realizado com sucesso"));
  for (size_t i = 0; i < frames.size(); ++i) {
    QVERIFY2(framed[i], qPrintable(boxes.Boxes()[i].text));
    QVERIFY2(Centred(frames[i]), qPrintable(QStringLiteral("%1: frame at %2,%3 size %4x%5")
                                                .arg(boxes.Boxes()[i].text)
                                                .arg(frames[i].x())
                                                .arg(frames[i].y())
                                                .arg(frames[i].width())
                                                .arg(frames[i].height())));
  }
}
