// The window, clicked offscreen: its stored description, the adjustment run
// from its button, and how errors reach the user.

#include <filesystem>

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QProgressDialog>
#include <QRegularExpression>
#include <QPushButton>
#include <QThread>
#include <QScreen>
#include <QTest>

#include "app/UTolvemar.h"
#include "platform/base/Exception.h"
#include "platform/data/Errors.h"
#include "platform/ui/TApplication.h"
#include "tests/ui/BoxReader.h"
#include "tests/support/WorkDir.h"
#include "tests/ui/Workspace.h"
#include "tests/ui/WindowTest.h"

using platform::ui::Application;

namespace {

// The null check lets a BoxReader or a test ask when there is no form, as after cleanup.
bool WindowVisible() { return FTolvemar != nullptr && FTolvemar->Widget()->isVisible(); }

BoxReader::Hooks WatchingTheWindow() {
  BoxReader::Hooks hooks;
  hooks.windowVisible = WindowVisible;
  return hooks;
}

// Waits until the window system has exposed the window, so the clicks and paints that follow act
// on a window that is on screen.
void ShowWindow() {
  FTolvemar->Show();
  QVERIFY(QTest::qWaitForWindowExposed(FTolvemar->Widget()));
}

// The click is delivered synchronously: the call returns after the run has ended and its box has
// been closed. Tests can therefore check results on the next line, but they need a living
// BoxReader first, or nobody would press OK.
void ClickButton1() { QTest::mouseClick(FTolvemar->Button1->Control(), Qt::LeftButton); }

// Watches a run from inside it: Qt runs the watcher whenever the run lets the
// messages through. Counts those times, the main window's paints and the
// progress dialogs shown while the table is open.
class RunWatcher : public QObject {
 public:
  std::function<void(QProgressDialog&)> onDialog = [](QProgressDialog&) {};
  std::function<void()> onFirstLook = [] {};
  int paints = 0;
  int dialogsShown = 0;
  int looks = 0;  // times Qt let the watcher run while the table was open

  RunWatcher() {
    // A filter on the application object sees the events of every receiver in the main thread,
    // including dialogs that don't exist yet.
    QCoreApplication::instance()->installEventFilter(this);
    // A zero interval fires whenever the event loop has no other events waiting, so a look happens
    // each time the run processes its messages.
    timer_.setInterval(0);
    QObject::connect(&timer_, &QTimer::timeout, [this] { Look(); });
    timer_.start();
  }
  ~RunWatcher() override { QCoreApplication::instance()->removeEventFilter(this); }

 protected:
  // Counts and returns false in every case, so the event still reaches its receiver. Paints of
  // child widgets arrive with another receiver and aren't counted.
  bool eventFilter(QObject* receiver, QEvent* event) override {
    if (!Running()) return false;
    if (event->type() == QEvent::Paint && receiver == FTolvemar->Widget()) ++paints;
    if (event->type() == QEvent::Show && qobject_cast<QProgressDialog*>(receiver)) ++dialogsShown;
    return false;
  }

 private:
  static bool Running() { return FTolvemar != nullptr && FTolvemar->TFornecedores->Active(); }
  void Look() {
    if (!Running()) return;
    ++looks;
    if (!looked_) {
      looked_ = true;
      onFirstLook();
    }
    FTolvemar->Widget()->update();
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* dialog = qobject_cast<QProgressDialog*>(w); dialog != nullptr && dialog->isVisible())
        onDialog(*dialog);
  }

  QTimer timer_;
  bool looked_ = false;
};

// An event handler that fails, to reach the message loop's own catch.
class FailingReceiver : public QObject {
 protected:
  bool event(QEvent*) override { throw platform::data::EDatabaseError("Handler failed"); }
};

}  // namespace

// Qt Test calls this after each test function and each data row, also after a failed one. The
// pointer is cleared because DestroyForms has ended the form, and WindowVisible and RunWatcher
// test it for null.
void WindowTest::cleanup() {
  Application.DestroyForms();
  FTolvemar = nullptr;
}

void WindowTest::description() {
  Workspace workspace;
  Application.CreateForm(FTolvemar);
  ShowWindow();
  QWidget* window = FTolvemar->Widget();

  QCOMPARE(window->windowTitle(), QStringLiteral("Ajustar CGC"));
  // Outer size 177 x 83, centred on the whole screen; the stored Left and Top (350, 267) are ignored.
  const QRect screen = window->screen()->geometry();
  // Integer division drops the half pixel: on a screen of 800 x 600 at 0,0 the frame would sit at
  // x = 623 / 2 = 311 and y = 517 / 2 = 258.
  QCOMPARE(window->frameGeometry(), QRect(screen.x() + (screen.width() - 177) / 2,
                                          screen.y() + (screen.height() - 83) / 2, 177, 83));
  QVERIFY(window->windowFlags().testFlags(Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint));
  QCOMPARE(window->maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));  // sizeable
  QCOMPARE(window->palette().color(QPalette::Window), window->palette().color(QPalette::Button));
  QVERIFY(!window->windowIcon().isNull());
  // The window sizes of MAINICON; the 128 and 256 ones are the desktop entry's.
  const QList<QSize> iconSizes = {{16, 16}, {24, 24}, {32, 32}, {48, 48}, {64, 64}};
  QCOMPARE(QApplication::windowIcon().availableSizes(), iconSizes);

  QPushButton* button = FTolvemar->Button1->Control();
  QCOMPARE(button->objectName(), QStringLiteral("Button1"));
  QCOMPARE(button->geometry(), QRect(18, 20, 114, 20));
  QCOMPARE(button->text(), QStringLiteral("Executar processo"));
  // The button must be the one widget that can take the focus; keysPressTheFocusedButton relies on
  // that when it sends keys without clicking first.
  QList<QWidget*> focusable;
  for (QWidget* w : window->findChildren<QWidget*>())
    if (w->focusPolicy() != Qt::NoFocus) focusable << w;
  QCOMPARE(window->focusPolicy(), Qt::NoFocus);
  QCOMPARE(focusable, QList<QWidget*>{button});

  // "MS Sans Serif" with 10-pixel characters, or the desktop's sans font where it is absent.
  for (QWidget* w : {window, static_cast<QWidget*>(button)}) {
    // font() returns the family asked for, even if it isn't installed. The family really used
    // comes from QFontInfo, checked below.
    QCOMPARE(w->font().family(), QStringLiteral("MS Sans Serif"));
    QCOMPARE(w->font().pixelSize(), 10);
  }
  QFont desktop = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  desktop.setPixelSize(10);
  const QString expected = QFontDatabase::hasFamily(QStringLiteral("MS Sans Serif"))
                               ? QStringLiteral("MS Sans Serif")
                               : QFontInfo(desktop).family();
  QCOMPARE(QFontInfo(button->font()).family(), expected);
}

void WindowTest::creationOrder() {
  Workspace workspace;
  Application.CreateForm(FTolvemar);
  // The comparison is exact, so a component added, removed or moved in the form's description has
  // to be changed here too.
  const std::vector<std::string> order = {"Button1", "TFornecedores", "TFornecedoresFornecedor",
                                          "TFornecedoresCGC", "TFornecedoresTipo", "Database1"};
  QCOMPARE(FTolvemar->ComponentNames(), order);
  QCOMPARE(FTolvemar->TFornecedoresCGC->DataSet(), FTolvemar->TFornecedores);
  // FormCreate ran after loading and left the connection open on the configured directory.
  QVERIFY(FTolvemar->Database1->Connected());
  QCOMPARE(FTolvemar->Database1->Params().Value("PATH").value_or("?"), workspace.TableDir());
  QVERIFY(FTolvemar->Database1->TransIsolation() == platform::data::TTransIsolation::tiDirtyRead);
}

void WindowTest::clickAdjustsParadoxTable() {
  Workspace workspace;
  // One row for each case: 14 digits, a number already punctuated, no number, and 12 digits with a
  // type already set. The codes are written out of order, while the expected list below is in code
  // order.
  WriteSuppliers(workspace.TableDir(), {{"002", "12345678000195", {}},
                                        {"001", "123.456.789-01", {}},
                                        {"003", {}, {}},
                                        {"004", "123456789012", "F"}});
  Application.CreateForm(FTolvemar);
  ShowWindow();
  // Created before the click, because the completion box opens while the click is still being
  // handled.
  BoxReader boxes(WatchingTheWindow());
  ClickButton1();

  QCOMPARE(boxes.Boxes().size(), size_t{1});
  const SeenBox& box = boxes.Boxes()[0];
  QCOMPARE(box.text, QStringLiteral("Processo realizado com sucesso"));
  QCOMPARE(box.caption, Application.Title());
  QCOMPARE(box.icon, QMessageBox::NoIcon);
  const QRect screen = FTolvemar->Widget()->screen()->geometry();
  // The box is centred on the screen, not over the main window.
  QCOMPARE(box.frame.x(), screen.x() + (screen.width() - box.frame.width()) / 2);
  QCOMPARE(box.frame.y(), screen.y() + (screen.height() - box.frame.height()) / 2);
  QVERIFY(!FTolvemar->TFornecedores->Active());
  // Fourteen digits become 12.345.678/0001-95 with type J. The punctuated 11-digit number keeps
  // its text and gains F. The row without a number stays without a type, and the 12-digit one is
  // left as it was.
  const std::vector<testsupport::Supplier> want = {{"001", "123.456.789-01", "F"},
                                         {"002", "12.345.678/0001-95", "J"},
                                         {"003", {}, {}},
                                         {"004", "123456789012", "F"}};
  QVERIFY(ReadSuppliers(workspace.TableDir()) == want);
}

void WindowTest::keysPressTheFocusedButton_data() {
  QTest::addColumn<int>("key");
  QTest::addColumn<int>("modifiers");
  QTest::newRow("Enter") << int(Qt::Key_Return) << int(Qt::NoModifier);
  QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier);
  QTest::newRow("Space") << int(Qt::Key_Space) << int(Qt::NoModifier);
}

void WindowTest::keysPressTheFocusedButton() {
  QFETCH(int, key);
  QFETCH(int, modifiers);
  Workspace workspace;
  WriteSuppliers(workspace.TableDir(), {{"001", "12345678901", {}}});
  Application.CreateForm(FTolvemar);
  ShowWindow();
  QWidget* window = FTolvemar->Widget();
  QPushButton* button = FTolvemar->Button1->Control();
  // QApplication::focusWidget() reports a widget of the active window, so the window has to be
  // active before the focus can be checked.
  window->activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(window));
  QTRY_COMPARE(QApplication::focusWidget(), button);  // the only control takes the focus
  BoxReader boxes(WatchingTheWindow());
  // Through the window system, as the keyboard sends it: it goes to the focused control.
  QTest::keyClick(window->windowHandle(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));

  QCOMPARE(boxes.Boxes().size(), size_t{1});
  QCOMPARE(boxes.Boxes()[0].text, QStringLiteral("Processo realizado com sucesso"));
  const std::vector<testsupport::Supplier> want = {{"001", "123.456.789-01", "F"}};
  QVERIFY(ReadSuppliers(workspace.TableDir()) == want);
}

// By default the run holds the window until it ends: no message is handled
// meanwhile, so no progress dialog, no repaint and no Cancel. On this table
// the watcher's first look takes 1.2 s, which makes any run that lets the
// messages through a long one, shown with the dialog.
void WindowTest::defaultRunShowsOnlyTheCompletionMessage() {
  Workspace workspace;
  WriteSuppliers(workspace.TableDir(), CpfRows(20'000));
  Application.CreateForm(FTolvemar);
  QVERIFY(!FTolvemar->Choices.Progresso);
  ShowWindow();
  RunWatcher watcher;
  watcher.onFirstLook = [] { QThread::msleep(1200); };
  BoxReader boxes(WatchingTheWindow());
  ClickButton1();

  QCOMPARE(watcher.looks, 0);
  QCOMPARE(watcher.dialogsShown, 0);
  QCOMPARE(watcher.paints, 0);
  QCOMPARE(boxes.Boxes().size(), size_t{1});
  QCOMPARE(boxes.Boxes()[0].text, QStringLiteral("Processo realizado com sucesso"));
  const std::vector<testsupport::Supplier> after = ReadSuppliers(workspace.TableDir());
  QCOMPARE(after.size(), size_t{20'000});
  for (const testsupport::Supplier& row : after) QCOMPARE(row.tipo, std::optional<std::string>("F"));
}

void WindowTest::shortRunShowsNoProgress() {
  Workspace workspace;
  workspace.AddSettings({"[Ajuste]", "Progresso=Sim"});
  WriteSuppliers(workspace.TableDir(), CpfRows(50));
  Application.CreateForm(FTolvemar);
  QVERIFY(FTolvemar->Choices.Progresso);
  ShowWindow();
  RunWatcher watcher;
  BoxReader boxes(WatchingTheWindow());
  ClickButton1();
  QCOMPARE(watcher.dialogsShown, 0);
  QCOMPARE(boxes.Boxes().size(), size_t{1});
  QCOMPARE(boxes.Boxes()[0].text, QStringLiteral("Processo realizado com sucesso"));
}

void WindowTest::longRunShowsProgressAndStops_data() {
  QTest::addColumn<QString>("how");
  QTest::newRow("Cancel clicked") << "click";
  QTest::newRow("Escape") << "escape";
  QTest::newRow("closing the window") << "close";
}

// With Progresso=Sim, a long run shows the dialog, and stops after the row
// being written when Cancel is pressed or the window asked to close.
void WindowTest::longRunShowsProgressAndStops() {
  QFETCH(QString, how);
  const bool byClosing = how == "close";
  Workspace workspace;
  workspace.AddSettings({"[Ajuste]", "Progresso=Sim"});
  const std::vector<testsupport::Supplier> before = CpfRows(900);
  WriteSuppliers(workspace.TableDir(), before);
  Application.CreateForm(FTolvemar);
  ShowWindow();

  RunWatcher watcher;
  // A slow table: the first look inside the run takes longer than the second
  // after which a run counts as long.
  watcher.onFirstLook = [] { QThread::msleep(1200); };
  QString label;
  int maximum = 0;
  watcher.onDialog = [&](QProgressDialog& dialog) {
    if (!label.isEmpty()) return;
    label = dialog.labelText();
    maximum = dialog.maximum();
    ClickButton1();  // a second run must not start inside this one
    if (byClosing)
      FTolvemar->Close();  // as the window manager's close button asks
    else if (how == "escape")
      QTest::keyClick(dialog.windowHandle(), Qt::Key_Escape);  // as the keyboard sends it
    else
      QTest::mouseClick(dialog.findChild<QPushButton*>(), Qt::LeftButton);
  };
  BoxReader boxes(WatchingTheWindow());
  ClickButton1();

  QVERIFY(watcher.dialogsShown >= 1);
  QVERIFY(watcher.paints >= 1);  // the window repainted during the run
  QCOMPARE(maximum, 900);
  const QRegularExpression progress("^Ajustando os fornecedores:\n(\\d+) de 900 linhas visitadas$");
  const QRegularExpressionMatch shown = progress.match(label);
  QVERIFY2(shown.hasMatch(), qPrintable(label));

  QCOMPARE(boxes.Boxes().size(), size_t{1});  // one run only
  const QRegularExpression stopped(
      "^Processo interrompido: (\\d+) de 900 linhas visitadas, \\1 gravadas?; as demais ficaram como estavam\\.$");
  const QRegularExpressionMatch said = stopped.match(boxes.Boxes()[0].text);
  QVERIFY2(said.hasMatch(), qPrintable(boxes.Boxes()[0].text));
  const int written = said.captured(1).toInt();
  QVERIFY(written >= shown.captured(1).toInt());
  QVERIFY(written < 900);
  QVERIFY(!FTolvemar->TFornecedores->Active());
  QCOMPARE(WindowVisible(), !byClosing);  // closed once the stop was reported

  const std::vector<testsupport::Supplier> after = ReadSuppliers(workspace.TableDir());
  QCOMPARE(after.size(), before.size());
  for (int i = 0; i < 900; ++i) {
    const bool isNew = i < written;
    QCOMPARE(after[i].tipo, isNew ? std::optional<std::string>("F") : std::nullopt);
    QCOMPARE(after[i].cgc.value_or("").find('-') != std::string::npos, isNew);
  }
}

// A run started from the keyboard goes on when the key comes again, or is
// held, once the dialog is up: Cancel is no default button and takes no focus.
void WindowTest::keysThatStartARunDoNotStopIt() {
  Workspace workspace;
  workspace.AddSettings({"[Ajuste]", "Progresso=Sim"});
  WriteSuppliers(workspace.TableDir(), CpfRows(900));
  Application.CreateForm(FTolvemar);
  ShowWindow();
  QWidget* window = FTolvemar->Widget();
  window->activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(window));
  QTRY_COMPARE(QApplication::focusWidget(), FTolvemar->Button1->Control());

  RunWatcher watcher;
  watcher.onFirstLook = [] { QThread::msleep(1200); };
  bool pressed = false;
  watcher.onDialog = [&](QProgressDialog& dialog) {
    if (pressed) return;
    pressed = true;
    dialog.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    for (QWindow* target : {dialog.windowHandle(), window->windowHandle()}) {
      QTest::keyClick(target, Qt::Key_Return);
      QTest::keyClick(target, Qt::Key_Enter, Qt::KeypadModifier);
      QTest::keyClick(target, Qt::Key_Space);
      QTest::keyPress(target, Qt::Key_Return);  // held: repeated presses
      QTest::keyPress(target, Qt::Key_Return);
      QTest::keyRelease(target, Qt::Key_Return);
    }
  };
  BoxReader boxes(WatchingTheWindow());
  QTest::keyClick(window->windowHandle(), Qt::Key_Return);

  QVERIFY(pressed);
  QCOMPARE(boxes.Boxes().size(), size_t{1});
  QCOMPARE(boxes.Boxes()[0].text, QStringLiteral("Processo realizado com sucesso"));
  const std::vector<testsupport::Supplier> after = ReadSuppliers(workspace.TableDir());
  for (const testsupport::Supplier& row : after) QCOMPARE(row.tipo, std::optional<std::string>("F"));
}

void WindowTest::unknownAliasReportedBeforeWindowAndOnEveryClick() {
  Workspace workspace("MSSQL", "NoSuchAlias");
  // Comes before CreateForm, because the first report opens during that call and would block it.
  BoxReader boxes(WatchingTheWindow());
  Application.CreateForm(FTolvemar);
  QCOMPARE(boxes.Boxes().size(), size_t{1});
  const QString report = boxes.Boxes()[0].text;
  QVERIFY(report.startsWith(QStringLiteral("Unknown database alias: NoSuchAlias. Alias files searched: ")));
  QVERIFY(report.contains(QStringLiteral("aliases.ini")));
  QCOMPARE(boxes.Boxes()[0].caption, Application.Title());
  QCOMPARE(boxes.Boxes()[0].icon, QMessageBox::Critical);
  QVERIFY(!boxes.Boxes()[0].windowVisible);  // the error first, then the window

  ShowWindow();
  for (size_t click = 1; click <= 2; ++click) {
    ClickButton1();  // the table's Open tries to connect again
    // One report from creating the form plus one for each click: 2 after the first click, 3 after
    // the second.
    QCOMPARE(boxes.Boxes().size(), 1 + click);
    QCOMPARE(boxes.Boxes().back().text, report);
    QCOMPARE(boxes.Boxes().back().icon, QMessageBox::Critical);
    QVERIFY(boxes.Boxes().back().windowVisible);
  }
  QVERIFY(WindowVisible());
  // A failed run must leave the button usable, so the user can try again.
  QVERIFY(FTolvemar->Button1->Control()->isEnabled());
}

void WindowTest::missingDirectoryReportedOnClick() {
  Workspace workspace;
  // A UTF-8 Halvoren.ini: the path is shown as the system gives it.
  const std::string missing = workspace.Dir() + "/Pasta do Jo\xC3\xA3o";
  testsupport::WriteHalvorenIni(".", {.tipo = "Standard", .caminho = missing});
  BoxReader boxes(WatchingTheWindow());
  Application.CreateForm(FTolvemar);
  QCOMPARE(boxes.Boxes().size(), size_t{0});  // opening a Standard connection checks nothing on disk
  ShowWindow();

  ClickButton1();
  QCOMPARE(boxes.Boxes().size(), size_t{1});
  QCOMPARE(boxes.Boxes()[0].icon, QMessageBox::Critical);
  // The two bytes C3 A3 must reach the box as the single letter they encode in UTF-8, not as two
  // Windows-1252 characters.
  QVERIFY2(boxes.Boxes()[0].text.contains(QString::fromUtf8(missing.c_str())),
           qPrintable(boxes.Boxes()[0].text));

  // The same form is used again with the directory now in place: the failed click must not have
  // left anything behind that stops a later run.
  std::filesystem::create_directories(missing);
  WriteSuppliers(missing, {{"001", "12345678901", {}}});
  ClickButton1();
  QCOMPARE(boxes.Boxes().size(), size_t{2});
  QCOMPARE(boxes.Boxes()[1].text, QStringLiteral("Processo realizado com sucesso"));
  const std::vector<testsupport::Supplier> want = {{"001", "123.456.789-01", "F"}};
  QVERIFY(ReadSuppliers(missing) == want);
}

// A full stop is added when the last character sorts after '.', which is 0x2E. So '/' (0x2F),
// digits and letters get one, while '!' (0x21), '-' (0x2D), a line break (0x0A) and '.' itself
// don't. An empty message stays empty.
void WindowTest::errorReportFullStop_data() {
  QTest::addColumn<QByteArray>("message");
  QTest::addColumn<QString>("shown");
  QTest::newRow("letter") << QByteArray("Table not found") << QStringLiteral("Table not found.");
  QTest::newRow("full stop") << QByteArray("Record locked by another user.")
                             << QStringLiteral("Record locked by another user.");
  QTest::newRow("empty") << QByteArray("") << QString();
  QTest::newRow("'!' sorts before '.'") << QByteArray("Stop!") << QStringLiteral("Stop!");
  QTest::newRow("'-' sorts before '.'") << QByteArray("PATH=C:-") << QStringLiteral("PATH=C:-");
  QTest::newRow("'/' sorts after '.'") << QByteArray("/srv/dados/") << QStringLiteral("/srv/dados/.");
  QTest::newRow("digit") << QByteArray("line 12") << QStringLiteral("line 12.");
  QTest::newRow("detail on the next line") << QByteArray("Cannot open\nNo such file")
                                           << QStringLiteral("Cannot open\nNo such file.");
  QTest::newRow("line break last") << QByteArray("Cannot open\n") << QStringLiteral("Cannot open\n");
  QTest::newRow("Windows-1252 letter") << QByteArray("N\xE3o") << QStringLiteral("N\u00E3o.");
  // In Windows-1252 these bytes are the euro sign, curly quotes and a capital Y with diaeresis; in
  // Latin-1 they would be control characters. The row tells the two decodings apart.
  QTest::newRow("Windows-1252 0x80-0x9F") << QByteArray("\x80 \x93x\x94 \x9F")
                                          << QStringLiteral("\u20AC \u201Cx\u201D \u0178.");
  QTest::newRow("markup stays text") << QByteArray("<b>x</b>") << QStringLiteral("<b>x</b>.");
}

void WindowTest::errorReportFullStop() {
  QFETCH(QByteArray, message);
  QFETCH(QString, shown);
  BoxReader boxes;
  // Returns once the reader has pressed OK, so the box is already recorded when the checks begin.
  // No form is needed for a report.
  Application.ShowException(platform::data::EDatabaseError(message.toStdString()));
  QCOMPARE(boxes.Boxes().size(), size_t{1});
  QCOMPARE(boxes.Boxes()[0].text, shown);
  QCOMPARE(boxes.Boxes()[0].caption, Application.Title());
  QCOMPARE(boxes.Boxes()[0].icon, QMessageBox::Critical);
}

void WindowTest::abortIsSilent() {
  BoxReader boxes;
  try {
    throw platform::EAbort("silent");
  } catch (...) {
    // HandleException takes no argument and works on the exception being handled, so it has to be
    // called inside a catch block.
    Application.HandleException();
  }
  QCOMPARE(boxes.Boxes().size(), size_t{0});
  try {
    // The counterpart to the silent case: the same path with an ordinary exception gives one box,
    // so the zero above isn't due to a reader that sees nothing.
    throw platform::Exception("shown");
  } catch (...) {
    Application.HandleException();
  }
  QCOMPARE(boxes.Boxes().size(), size_t{1});
}

void WindowTest::messageLoopCatchesHandlerErrors() {
  BoxReader boxes;
  FailingReceiver receiver;
  QEvent event(QEvent::User);
  // sendEvent delivers at once, so the throw happens inside this call. The application catches it,
  // shows the box and reports the event as not handled.
  QVERIFY(!QCoreApplication::sendEvent(&receiver, &event));  // no exception crosses the loop
  QCOMPARE(boxes.Boxes().size(), size_t{1});
  QCOMPARE(boxes.Boxes()[0].text, QStringLiteral("Handler failed."));
}

// The title is the part after the last slash, cut at its first dot, with the first letter kept and
// the rest in lower case: /opt/x/AjustarCGC.exe gives AjustarCGC, then Ajustarcgc. The directory
// goes first, or the dot in /home/a.b/Prog would cut the path too early.
void WindowTest::titleRule_data() {
  QTest::addColumn<QString>("module");
  QTest::addColumn<QString>("title");
  QTest::newRow("installed") << "/usr/bin/ajustar-cgc" << "ajustar-cgc";
  QTest::newRow("cut at the first dot") << "/opt/x/AjustarCGC.exe" << "Ajustarcgc";
  QTest::newRow("first letter kept") << "AJUSTAR.CGC.EXE" << "Ajustar";
  QTest::newRow("dot in the directory") << "/home/a.b/Prog" << "Prog";
  QTest::newRow("no name before the dot") << "/tmp/.hidden" << "";
}

void WindowTest::titleRule() {
  QFETCH(QString, module);
  QFETCH(QString, title);
  QCOMPARE(platform::ui::TitleFromModuleName(module), title);
}
