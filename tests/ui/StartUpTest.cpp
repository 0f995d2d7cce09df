// Start-up and shut-down, as real processes: the program's block under the
// run-time's last-chance handler, with its exit status.

#include <QApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <filesystem>
#include <iostream>

#include "app/AjustarCgc.h"
#include "platform/ui/LastChance.h"
#include "platform/ui/TApplication.h"
#include "tests/ui/BoxReader.h"
#include "tests/ui/StartUpTest.h"
#include "tests/ui/Workspace.h"

using platform::ui::Application;

int RunProgramUnderProbe(int argc, char** argv) {
  Application.SetCommandLine(argc, argv);
  Application.Initialize();
  const auto print = [](const QString& line) { std::cout << line.toStdString() << std::endl; };
  BoxReader::Hooks hooks;
  hooks.seen = [&](const SeenBox& box) { print(BoxReader::Describe(box)); };
  hooks.noBox = [&] {
    platform::ui::TForm* form = Application.MainForm();
    if (form != nullptr && form->Widget()->isVisible()) {
      print("window|" + form->Widget()->windowTitle());
      form->Close();  // as the user closes it
    }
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
