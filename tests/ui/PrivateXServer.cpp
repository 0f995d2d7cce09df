/*
 * Starts Xvfb, takes the display name from the number it prints, and leaves that name empty when
 * none comes.
 */
#include "tests/ui/PrivateXServer.h"

#include <signal.h>

PrivateXServer::PrivateXServer() {
  server_.setProcessChannelMode(QProcess::SeparateChannels);
  server_.setStandardErrorFile(QProcess::nullDevice());
  // -displayfd 1: the server picks a free display and writes its number to stdout.
  server_.start(QStringLiteral("Xvfb"), {"-displayfd", "1", "-nolisten", "tcp", "-screen", "0",
                                         "1024x768x24"});
  if (!server_.waitForStarted(30'000)) return;
  // The number may arrive in pieces, so reading goes on to the newline: "9" then "9\n" gives
  // ":99".
  QByteArray number;
  while (!number.contains('\n') && server_.waitForReadyRead(30'000)) number += server_.readAll();
  number = number.trimmed();
  if (!number.isEmpty()) display_ = QStringLiteral(":") + QString::fromLatin1(number);
}

PrivateXServer::~PrivateXServer() { Stop(); }

void PrivateXServer::Freeze() {
  if (server_.state() == QProcess::NotRunning) return;
  ::kill(static_cast<pid_t>(server_.processId()), SIGSTOP);
  frozen_ = true;
}

void PrivateXServer::Stop() {
  // The destructor returns here after an explicit Stop.
  if (server_.state() == QProcess::NotRunning) return;
  const auto pid = static_cast<pid_t>(server_.processId());
  ::kill(pid, SIGTERM);
  // A stopped process keeps SIGTERM pending until SIGCONT; without this the wait below would run
  // its full 30 seconds.
  if (frozen_) ::kill(pid, SIGCONT);
  frozen_ = false;
  if (!server_.waitForFinished(30'000)) {
    server_.kill();
    server_.waitForFinished();
  }
}
