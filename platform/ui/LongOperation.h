#pragma once
// A long operation on the window's thread, as Qt's progress dialog convention
// has it: the operation reports each step; once it proves to last more than
// about a second a progress dialog shows the steps done of the steps to take,
// with a Cancel button. Between steps, now and then (never more than every
// kLookInterval), the messages waiting are handled, so the windows repaint.
//
// Cancel is pressed on purpose only: by a click, by Escape, or by closing the
// dialog. It is no default button and takes no focus, so the key that started
// the operation, pressed again or held, never stops it. The dialog is centred
// on the screen by its frame, as the message boxes are, and kept within the
// screen's width.
//
// While the operation goes, the window it belongs to takes no mouse or
// keyboard input (its handlers can't start again inside the operation), and a
// request to close it is held back: it asks the operation to stop, and the
// caller closes the window once the operation has ended.
//
// When Qt ends the program from inside the operation's handling of the
// messages (the display went away), `ending` is run before the process ends
// (TApplication::SetEndingInsideLoop).

#include <chrono>
#include <functional>
#include <memory>

#include <QObject>
#include <QString>

class QProgressDialog;
class QWidget;

namespace platform::ui {

class CentreByFrame;

class LongOperation : public QObject {
 public:
  // `label` is the dialog's text, with %1 for the steps done and %2 for the
  // steps to take.
  LongOperation(QWidget* window, const QString& label, const QString& cancel,
                std::function<void()> ending = nullptr);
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
  std::unique_ptr<CentreByFrame> centre_;
  std::chrono::steady_clock::time_point lastLook_;
  int stepsSinceClockRead_ = 0;
  bool started_ = false;
  bool busyCursor_ = false;
  bool stop_ = false;
  bool close_ = false;
};

}  // namespace platform::ui
