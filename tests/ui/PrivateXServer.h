#pragma once
// An X server of the test's own (Xvfb, on a free display number), for a
// program started on it that sees the server freeze or go away. Stopped, by
// its pid, when the object goes.

#include <QProcess>
#include <QString>

class PrivateXServer {
 public:
  PrivateXServer();
  ~PrivateXServer();
  PrivateXServer(const PrivateXServer&) = delete;
  PrivateXServer& operator=(const PrivateXServer&) = delete;

  // ":N", or empty when the server did not come up.
  const QString& Display() const { return display_; }
  // SIGSTOP: the server keeps accepting connections and answers none.
  void Freeze();
  // Ends the server and waits for it: every client's connection breaks.
  void Stop();

 private:
  QProcess server_;
  QString display_;
  bool frozen_ = false;
};
