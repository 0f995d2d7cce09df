// Run by under-window-manager.sh on Xvfb with openbox: the frame, title bar
// included, is what has to sit in the middle of the screen. Also at scales of
// 2 and 2.5 on an 800x600 screen.

#include "tests/ui/FramedTest.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QThread>
#include <QTimer>

#include "app/UTolvemar.h"
#include "platform/data/Errors.h"
#include "platform/ui/TApplication.h"
#include "tests/ui/BoxReader.h"
#include "tests/ui/Workspace.h"
#include "tests/ui/X11Clients.h"
#include "tests/ui/X11Frame.h"
#include "tests/support/TempDir.h"

using platform::ui::Application;

namespace {

// How long a window manager may take to frame and place a window before the
// place it has then is taken as final. Only bounds the wait; nothing is timed.
constexpr int kFramingWaitMs = 10'000;

QRect Screen() { return QGuiApplication::primaryScreen()->geometry(); }

// Framed: the frame window is larger than the client, by the title bar at least.
bool Framed(const QWidget& window) { return X11Frame(window).height() > window.height(); }

// At a scale other than 1, the X server's pixels come back to within one.
bool Centred(const QRect& frame) {
  const QRect screen = Screen();
  const int slack = QGuiApplication::primaryScreen()->devicePixelRatio() == 1 ? 0 : 1;
  return std::abs(frame.x() - (screen.x() + (screen.width() - frame.width()) / 2)) <= slack &&
         std::abs(frame.y() - (screen.y() + (screen.height() - frame.height()) / 2)) <= slack;
}

QString Describe(const QRect& r) {
  return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// Waits, letting the messages through, until the window is framed and
// centred (at the size wanted, when one is) or the framing wait is over;
// returns its frame then.
QRect FramedPlace(const QWidget& window, QSize want = {}) {
  QDeadlineTimer deadline(kFramingWaitMs);
  const auto placed = [&] {
    const QRect frame = X11Frame(window);
    return Framed(window) && Centred(frame) && (want.isEmpty() || frame.size() == want);
  };
  while (!placed() && !deadline.hasExpired()) QTest::qWait(20);
  return X11Frame(window);
}

// Counts the window manager's close requests (WM_DELETE_WINDOW) as Qt reads them.
class CloseRequests : public QAbstractNativeEventFilter {
 public:
  CloseRequests() { QCoreApplication::instance()->installNativeEventFilter(this); }
  ~CloseRequests() override { QCoreApplication::instance()->removeNativeEventFilter(this); }
  CloseRequests(const CloseRequests&) = delete;
  CloseRequests& operator=(const CloseRequests&) = delete;
  int seen = 0;

  bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    if (type == "xcb_generic_event_t" && (event->response_type & 0x7f) == XCB_CLIENT_MESSAGE &&
        reinterpret_cast<const xcb_client_message_event_t*>(event)->data.data32[0] == deleteWindow_)
      ++seen;
    return false;
  }

 private:
  xcb_atom_t deleteWindow_ = [] {
    xcb_connection_t* c = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 16, "WM_DELETE_WINDOW"), nullptr), std::free);
    return atom ? atom->atom : xcb_atom_t{XCB_ATOM_NONE};
  }();
};

void ShowFramed() {
  Application.CreateForm(FTolvemar);
  FTolvemar->Show();
  QVERIFY(QTest::qWaitForWindowExposed(FTolvemar->Widget()));
  const QRect frame = FramedPlace(*FTolvemar->Widget());
  QVERIFY2(Framed(*FTolvemar->Widget()) && Centred(frame), qPrintable(Describe(frame)));
}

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

// With Progresso=Sim: the dialog of a long run is centred on the screen by its
// frame, as the boxes are, and fits the screen, even at a scale of 2.5 on 800x600.
void FramedTest::progressDialogCentredWithinTheScreen() {
  Workspace workspace;
  workspace.AddSettings({"[Ajuste]", "Progresso=Sim"});
  WriteSuppliers(workspace.TableDir(), CpfRows(900));
  ShowFramed();

  QRect frame;
  bool framed = false, looked = false, seen = false;
  QTimer watch;  // inside the run, at every look at the messages it takes
  watch.setInterval(0);
  QObject::connect(&watch, &QTimer::timeout, [&] {
    if (!FTolvemar->TFornecedores->Active()) return;
    if (!looked) {
      looked = true;
      QThread::msleep(1200);  // a slow table: the run counts as long
    }
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* dialog = qobject_cast<QProgressDialog*>(w);
      if (seen || dialog == nullptr || !dialog->isVisible()) continue;
      seen = true;
      frame = FramedPlace(*dialog);
      framed = Framed(*dialog);
      QTest::mouseClick(dialog->findChild<QPushButton*>(), Qt::LeftButton);
    }
  });
  watch.start();
  BoxReader boxes;
  QTest::mouseClick(FTolvemar->Button1->Control(), Qt::LeftButton);

  QVERIFY(seen);
  QVERIFY(framed);
  QVERIFY2(Screen().contains(frame), qPrintable(Describe(frame) + " on " + Describe(Screen())));
  QVERIFY2(Centred(frame), qPrintable(Describe(frame)));
  QCOMPARE(boxes.Boxes().size(), size_t{1});
  QVERIFY(boxes.Boxes()[0].text.startsWith(QStringLiteral("Processo interrompido: ")));
}

// By default a run can't be cancelled: the window manager's close request,
// made while the run goes, is read only once the run is over; the run goes
// to its end and says so.
void FramedTest::closeRequestDuringADefaultRunDoesNothing() {
  Workspace workspace;
  WriteSuppliers(workspace.TableDir(), CpfRows(20'000));
  ShowFramed();
  CloseRequests requests;
  QCOMPARE(CloseX11Windows("Ajustar CGC"), 1);
  QThread::msleep(100);  // for the request to reach this program, still unread
  BoxReader boxes;
  QTest::mouseClick(FTolvemar->Button1->Control(), Qt::LeftButton);

  QCOMPARE(boxes.Boxes().size(), size_t{1});
  QCOMPARE(boxes.Boxes()[0].text, QStringLiteral("Processo realizado com sucesso"));
  QTRY_COMPARE(requests.seen, 1);
  for (const testsupport::Supplier& row : ReadSuppliers(workspace.TableDir()))
    QCOMPARE(row.tipo, std::optional<std::string>("F"));
}

// Maximised, the window takes the screen: the frame a window manager gives a
// maximised window is no reason to set the stored size again.
void FramedTest::maximisedTakesTheScreen() {
  Workspace workspace;
  ShowFramed();
  QWidget* window = FTolvemar->Widget();
  window->showMaximized();
  QDeadlineTimer deadline(kFramingWaitMs);
  while (X11Frame(*window).size() != Screen().size() && !deadline.hasExpired()) QTest::qWait(20);
  QTest::qWait(200);  // what would set the stored size again has had its turn
  QVERIFY2(X11Frame(*window).size() == Screen().size(),
           qPrintable(Describe(X11Frame(*window)) + " on " + Describe(Screen())));
}

void LateWindowManagerTest::initTestCase() {
  if (QGuiApplication::platformName() != QStringLiteral("xcb"))
    QFAIL("LateWindowManagerTest needs an X server: run it by under-window-manager.sh");
  if (X11WindowManagerRuns())
    QFAIL("LateWindowManagerTest needs a server without a window manager");
}

void LateWindowManagerTest::cleanup() {
  Application.DestroyForms();
  FTolvemar = nullptr;
}

// Shown on a server without a window manager, the window takes its stored
// outer size as is; when one starts and frames it, the frame takes that size
// and the window is centred again.
void LateWindowManagerTest::windowFittedWhenFramedLater() {
  Workspace workspace;
  Application.CreateForm(FTolvemar);
  FTolvemar->Show();
  QWidget* window = FTolvemar->Widget();
  QVERIFY(QTest::qWaitForWindowExposed(window));
  QCOMPARE(X11Frame(*window).size(), QSize(177, 83));
  QVERIFY(!Framed(*window));

  testsupport::TempDir config;  // the window manager's own settings, not the user's
  QProcess openbox;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("XDG_CONFIG_HOME", QString::fromStdString(config.path()));
  openbox.setProcessEnvironment(env);
  openbox.setProcessChannelMode(QProcess::ForwardedChannels);
  openbox.start(QStringLiteral("openbox"), {});
  QVERIFY(openbox.waitForStarted());

  const QRect fitted = FramedPlace(*window, QSize(177, 83));
  const bool framed = Framed(*window);
  openbox.terminate();
  openbox.waitForFinished();
  QVERIFY2(framed, qPrintable(Describe(fitted)));
  QCOMPARE(fitted.size(), QSize(177, 83));
  QVERIFY2(Centred(fitted), qPrintable(Describe(fitted)));
}
