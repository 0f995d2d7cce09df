// Start-up and shut-down, as real processes: the program's block under the
// run-time's last-chance handler, with its exit status.

#include <xcb/xcb.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <filesystem>
#include <iostream>

#include "app/AjustarCgc.h"
#include "app/UTolvemar.h"
#include "platform/ui/LastChance.h"
#include "platform/ui/TApplication.h"
#include "tests/ui/BoxReader.h"
#include "tests/ui/PrivateXServer.h"
#include "tests/ui/StartUpTest.h"
#include "tests/ui/Workspace.h"

using platform::ui::Application;

// Options after --program:
//   --hold   the window stays open (the test ends the program otherwise);
//   --click  Button1 is clicked once the window shows; a run that lasts makes
//            its first look at the messages take 1.2 s, so that with
//            Progresso=Sim the dialog comes up; once it is up, the probe
//            prints it and waits for the display to go away (at most a minute).
int RunProgramUnderProbe(int argc, char** argv) {
  const QStringList options = [&] {
    QStringList list;
    for (int i = 2; i < argc; ++i) list << QString::fromLocal8Bit(argv[i]);
    return list;
  }();
  const bool hold = options.contains("--hold");
  const bool click = options.contains("--click");
  Application.SetCommandLine(argc, argv);
  Application.Initialize();
  const auto print = [](const QString& line) { std::cout << line.toStdString() << std::endl; };
  bool windowSeen = false, runLooked = false, dialogSeen = false;
  // Inside a run, at every look at the messages it takes.
  QTimer runWatch;
  runWatch.setInterval(0);
  QObject::connect(&runWatch, &QTimer::timeout, [&] {
    if (FTolvemar == nullptr || !FTolvemar->TFornecedores->Active()) return;
    if (!runLooked) {
      runLooked = true;
      QThread::msleep(1200);
    }
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* dialog = qobject_cast<QProgressDialog*>(w);
      if (dialogSeen || dialog == nullptr || !dialog->isVisible()) continue;
      dialogSeen = true;
      print("dialog|" + QString::number(dialog->value()));
      xcb_connection_t* connection =
          qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
      for (int i = 0; i < 6000 && xcb_connection_has_error(connection) == 0; ++i) QThread::msleep(10);
    }
  });
  BoxReader::Hooks hooks;
  hooks.seen = [&](const SeenBox& box) { print(BoxReader::Describe(box)); };
  hooks.noBox = [&] {
    platform::ui::TForm* form = Application.MainForm();
    if (form == nullptr || !form->Widget()->isVisible()) return;
    if (!windowSeen) {
      windowSeen = true;
      print("window|" + form->Widget()->windowTitle());
      if (click) {
        runWatch.start();
        // A timer of its own, so that the others go on inside the run.
        QTimer::singleShot(0, [] { QTest::mouseClick(FTolvemar->Button1->Control(), Qt::LeftButton); });
      }
    }
    if (!hold) form->Close();  // as the user closes it
  };
  BoxReader reader(std::move(hooks));
  return platform::ui::RunProgram(argc, argv, AjustarCgc);
}

namespace {

struct Outcome {
  int exitCode;
  QStringList lines;
};

Outcome RunProgramIn(const Workspace& workspace) {
  QProcess program;
  program.setWorkingDirectory(QString::fromStdString(workspace.Dir()));
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  for (const auto& [name, value] : workspace.Environment())
    env.insert(QString::fromStdString(name), QString::fromStdString(value));
  env.insert("QT_QPA_PLATFORM", "offscreen");
  program.setProcessEnvironment(env);
  program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  program.start(QCoreApplication::applicationFilePath(), {"--program"});
  if (!program.waitForFinished(120'000)) program.kill();  // never hang the suite
  program.waitForFinished();
  const QString out = QString::fromUtf8(program.readAllStandardOutput());
  return {program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1,
          out.split(u'\n', Qt::SkipEmptyParts)};
}

// A program started on the test's own X server, its output read as it comes.
class OnXServer {
 public:
  OnXServer(const Workspace& workspace, const QString& display, const QString& program,
            const QStringList& args) {
    process_.setWorkingDirectory(QString::fromStdString(workspace.Dir()));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const auto& [name, value] : workspace.Environment())
      env.insert(QString::fromStdString(name), QString::fromStdString(value));
    env.remove("WAYLAND_DISPLAY");
    env.insert("DISPLAY", display);
    env.insert("QT_QPA_PLATFORM", "xcb");
    process_.setProcessEnvironment(env);
    process_.start(program, args);
  }
  ~OnXServer() {
    if (process_.state() != QProcess::NotRunning) process_.kill();
    process_.waitForFinished();
  }
  OnXServer(const OnXServer&) = delete;
  OnXServer& operator=(const OnXServer&) = delete;

  // The first line of stdout that starts with `prefix`, waited for at most a minute.
  QString WaitForLine(const QString& prefix) {
    QDeadlineTimer deadline(60'000);
    for (;;) {
      while (process_.canReadLine()) {
        const QString line = QString::fromUtf8(process_.readLine()).trimmed();
        out_ << line;
        if (line.startsWith(prefix)) return line;
      }
      if (deadline.hasExpired() || process_.state() == QProcess::NotRunning) return {};
      process_.waitForReadyRead(100);
    }
  }
  // Waits for the end (killed past a minute: never hang the suite); -1 for a crash.
  int ExitCode() {
    if (!process_.waitForFinished(60'000)) process_.kill();
    process_.waitForFinished();
    err_ += QString::fromUtf8(process_.readAllStandardError());
    return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
  }
  const QString& Err() const { return err_; }

 private:
  QProcess process_;
  QStringList out_;
  QString err_;
};

}  // namespace

void StartUpTest::storedConnectionFailingStopsStartUp() {
  Workspace workspace;
  // The engine reads its alias file whenever a connection opens: the stored
  // connection fails while the window loads.
  workspace.WriteAliasFile("[Duromi]\nDRIVER=INTERBASE\nthis line is no parameter\n");
  const Outcome outcome = RunProgramIn(workspace);

  QCOMPARE(outcome.exitCode, 1);
  // One box only: had FormCreate run, its own connect would have failed the same way and
  // been reported too. No window line: the window never showed.
  QCOMPARE(outcome.lines.size(), 1);
  const QRegularExpression expected(
      QStringLiteral("^box\\|Application Error\\|%1\\|Exception EDBEngineError in module ui_test "
                     "at [0-9A-F]{16}\\.\\\\nAlias file %2, line 3: expected NAME=value\\.$")
          .arg(int(QMessageBox::Critical))
          .arg(QRegularExpression::escape(
              QString::fromStdString(workspace.ConfigDir() + "/ajustar-cgc/aliases.ini"))));
  QVERIFY2(expected.match(outcome.lines[0]).hasMatch(), qPrintable(outcome.lines[0]));
}

void StartUpTest::closingTheWindowEndsWithZero() {
  Workspace workspace;
  const Outcome outcome = RunProgramIn(workspace);
  QCOMPARE(outcome.lines, QStringList{"window|Ajustar CGC"});
  QCOMPARE(outcome.exitCode, 0);
}

void StartUpTest::noDisplaySaysSoAndEndsWithOne_data() {
  // An X display number nobody serves: no socket in /tmp/.X11-unix.
  int dead = 90;
  while (std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(dead))) ++dead;
  QTest::addColumn<QString>("display");
  QTest::addColumn<QString>("platform");
  QTest::newRow("DISPLAY unset") << QString() << QString();
  QTest::newRow("dead X server") << QStringLiteral(":%1").arg(dead) << QString();
  QTest::newRow("dead X server, xcb asked for") << QStringLiteral(":%1").arg(dead)
                                                << QStringLiteral("xcb");
}

// The real program, as a user without a display starts it: no box can be shown.
void StartUpTest::noDisplaySaysSoAndEndsWithOne() {
  QFETCH(QString, display);
  QFETCH(QString, platform);
  Workspace workspace;
  QProcess program;
  program.setWorkingDirectory(QString::fromStdString(workspace.Dir()));
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) env.remove(name);
  if (!display.isEmpty()) env.insert("DISPLAY", display);
  if (!platform.isEmpty()) env.insert("QT_QPA_PLATFORM", platform);
  program.setProcessEnvironment(env);
  program.start(QStringLiteral(AJC_WINDOW_PATH), {});
  if (!program.waitForFinished(60'000)) program.kill();  // never hang the suite
  program.waitForFinished();
  const QString err = QString::fromUtf8(program.readAllStandardError());

  QCOMPARE(program.exitStatus(), QProcess::NormalExit);
  QCOMPARE(program.exitCode(), 1);
  QVERIFY2(err.startsWith(QStringLiteral("ajustar-cgc: não foi possível abrir a tela gráfica")),
           qPrintable(err));
  QVERIFY2(err.contains(QStringLiteral("ajustar-cgc-cli")), qPrintable(err));
  if (!display.isEmpty()) QVERIFY2(err.contains(display), qPrintable(err));
}

// Qt ends the program with exit() when the X server goes away; it must end
// there with status 1, not crash on its way out.
void StartUpTest::displayGoneWhileIdleEndsWithOne() {
  Workspace workspace;
  PrivateXServer x;
  QVERIFY(!x.Display().isEmpty());
  OnXServer program(workspace, x.Display(), QCoreApplication::applicationFilePath(),
                    {"--program", "--hold"});
  QCOMPARE(program.WaitForLine("window|"), QStringLiteral("window|Ajustar CGC"));
  x.Stop();
  QCOMPARE(program.ExitCode(), 1);
}

// With Progresso=Sim the run lets the messages through, so the display's end
// can come inside it: the run stops after the row being written, says how far
// it got on stderr (the box can't be shown), and the program ends with 1.
void StartUpTest::displayGoneMidRunStopsAfterTheRowBeingWritten() {
  Workspace workspace;
  workspace.AddSettings({"[Ajuste]", "Progresso=Sim"});
  const std::vector<testsupport::Supplier> rows = CpfRows(900);
  WriteSuppliers(workspace.TableDir(), rows);
  PrivateXServer x;
  QVERIFY(!x.Display().isEmpty());
  OnXServer program(workspace, x.Display(), QCoreApplication::applicationFilePath(),
                    {"--program", "--hold", "--click"});
  const QString dialog = program.WaitForLine("dialog|");
  QVERIFY2(!dialog.isEmpty(), qPrintable(program.Err()));
  x.Stop();
  QCOMPARE(program.ExitCode(), 1);

  const QRegularExpression stopped(
      "Processo interrompido: (\\d+) de 900 linhas visitadas, \\1 gravadas?; as demais ficaram como estavam\\.");
  const QRegularExpressionMatch said = stopped.match(program.Err());
  QVERIFY2(said.hasMatch(), qPrintable(program.Err()));
  const int written = said.captured(1).toInt();
  QVERIFY(written >= dialog.section(u'|', 1).toInt());
  QVERIFY(written < 900);
  const std::vector<testsupport::Supplier> after = ReadSuppliers(workspace.TableDir());
  QCOMPARE(after.size(), rows.size());
  for (int i = 0; i < 900; ++i)
    QCOMPARE(after[i].tipo, i < written ? std::optional<std::string>("F") : std::nullopt);
}

void StartUpTest::frozenDisplayIsBounded_data() {
  QTest::addColumn<QString>("program");
  QTest::addColumn<QStringList>("args");
  QTest::addColumn<QString>("said");
  // The program asks the display before Qt starts...
  QTest::newRow("the program's own look") << QStringLiteral(AJC_WINDOW_PATH) << QStringList{}
                                          << QStringLiteral("ajustar-cgc: a tela gráfica (DISPLAY=%1) "
                                                            "não respondeu em 10 segundos.");
  // ...and Qt's own connection is bounded too (this test program starts Qt without asking).
  QTest::newRow("Qt's start") << QCoreApplication::applicationFilePath() << QStringList{"--program"}
                              << QStringLiteral("ui_test: a tela gráfica (DISPLAY=%1) "
                                                "não respondeu em 10 segundos.");
}

// A stopped X server accepts the connection and never answers.
void StartUpTest::frozenDisplayIsBounded() {
  QFETCH(QString, program);
  QFETCH(QStringList, args);
  QFETCH(QString, said);
  Workspace workspace;
  PrivateXServer x;
  QVERIFY(!x.Display().isEmpty());
  x.Freeze();
  OnXServer started(workspace, x.Display(), program, args);
  QCOMPARE(started.ExitCode(), 1);
  QVERIFY2(started.Err().contains(said.arg(x.Display())), qPrintable(started.Err()));
}
