#pragma once
// A long operation on the window's thread, as Qt's progress dialog convention
// has it: the operation reports each step; once it proves to last more than
// about a second a progress dialog shows the steps done of the steps to take,
// with a Cancel button. Between steps, now and then (never more than every
// kLookInterval), the messages waiting are handled, so the windows repaint.
//
// While the operation goes, the window it belongs to takes no mouse or
// keyboard input (its handlers can't start again inside the operation), and a
// request to close it is held back: it asks the operation to stop, and the
// caller closes the window once the operation has ended.

#include <chrono>

#include <QObject>
#include <QString>

class QProgressDialog;
class QWidget;

namespace platform::ui {

class LongOperation : public QObject {
 public:
  // `label` is the dialog's text, with %1 for the steps done and %2 for the
  // steps to take.
  LongOperation(QWidget* window, const QString& label, const QString& cancel);
  ~LongOperation() override;
  LongOperation(const LongOperation&) = delete;
  LongOperation& operator=(const LongOperation&) = delete;

  void Step(int done, int total);
  // Cancel was pressed, the dialog closed, or the window asked to close.
  bool StopRequested() const { return stop_; }
  bool CloseRequested() const { return close_; }

 protected:
  bool eventFilter(QObject* receiver, QEvent* event) override;

 private:
  static constexpr int kStepsPerClockRead = 16;
  static constexpr std::chrono::milliseconds kLookInterval{25};

  void Look(int done, int total);

  QWidget* window_;
  QString label_;
  QProgressDialog* dialog_;
  std::chrono::steady_clock::time_point lastLook_;
  int stepsSinceClockRead_ = 0;
  bool started_ = false;
  bool busyCursor_ = false;
  bool stop_ = false;
  bool close_ = false;
};

}  // namespace platform::ui
