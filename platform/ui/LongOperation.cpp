#include "platform/ui/LongOperation.h"

#include <QApplication>
#include <QCloseEvent>
#include <QProgressDialog>
#include <QPushButton>
#include <QWidget>

#include "platform/ui/MessageBoxes.h"
#include "platform/ui/TApplication.h"

namespace platform::ui {

namespace {

bool IsInput(QEvent::Type type) {
  switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
      return true;
    default:
      return false;
  }
}

// Escape reaches the dialog as a shortcut of its Cancel button while the
// dialog is the active window, and as a key press, which rejects the dialog,
// when it is not: both cancel.
class ProgressDialog : public QProgressDialog {
 public:
  using QProgressDialog::QProgressDialog;
  void reject() override { emit canceled(); }
};

}  // namespace

LongOperation::LongOperation(QWidget* window, const QString& label, const QString& cancel,
                             std::function<void()> ending)
    : window_(window),
      label_(label),
      // Made without Qt's own Cancel button, which is replaced below.
      dialog_(new ProgressDialog(label.arg(0).arg(0), QString(), 0, 1, window)),
      lastLook_(std::chrono::steady_clock::now()) {
  dialog_->setWindowTitle(window->windowTitle());
  auto* cancelButton = new QPushButton(cancel);
  cancelButton->setAutoDefault(false);
  cancelButton->setDefault(false);
  cancelButton->setFocusPolicy(Qt::NoFocus);
  dialog_->setCancelButton(cancelButton);  // Escape presses it as well
  // Shown by itself once the steps so far say the whole will take longer.
  dialog_->setMinimumDuration(1000);
  dialog_->setAutoReset(false);
  dialog_->setAutoClose(false);
  // Not modal for Qt: a modal dialog would make Qt drop the window's close
  // request, which here has to stop the operation. This filter keeps the
  // window's input away instead.
  dialog_->setWindowModality(Qt::NonModal);
  QObject::connect(dialog_, &QProgressDialog::canceled, this, [this] { stop_ = true; });
  QCoreApplication::instance()->installEventFilter(this);
  Application.SetEndingInsideLoop(std::move(ending));
}

LongOperation::~LongOperation() {
  Application.SetEndingInsideLoop(nullptr);
  QCoreApplication::instance()->removeEventFilter(this);
  centre_.reset();
  delete dialog_;
  if (busyCursor_) QApplication::restoreOverrideCursor();
}

void LongOperation::Step(int done, int total) {
  if (started_ && ++stepsSinceClockRead_ < kStepsPerClockRead) return;
  stepsSinceClockRead_ = 0;
  const auto now = std::chrono::steady_clock::now();
  if (started_ && now - lastLook_ < kLookInterval) return;
  lastLook_ = now;
  Look(done, total);
}

void LongOperation::Look(int done, int total) {
  if (!started_) {
    started_ = true;
    dialog_->setMaximum(total);
    dialog_->setValue(0);  // starts the dialog's clock
  }
  dialog_->setLabelText(label_.arg(done).arg(total));
  dialog_->setValue(done);
  QCoreApplication::processEvents();
  if (!busyCursor_ && dialog_->isVisible()) {
    busyCursor_ = true;  // over the busy one: Cancel can be pressed
    QApplication::setOverrideCursor(Qt::BusyCursor);
  }
}

bool LongOperation::eventFilter(QObject* receiver, QEvent* event) {
  if (receiver == dialog_ && event->type() == QEvent::Show && !centre_)
    centre_ = std::make_unique<CentreByFrame>(dialog_, true);
  if (receiver == window_ && event->type() == QEvent::Close) {
    event->ignore();
    close_ = true;
    stop_ = true;
    return true;
  }
  if (IsInput(event->type()) && receiver->isWidgetType() &&
      static_cast<QWidget*>(receiver)->window() == window_)
    return true;
  return false;
}

}  // namespace platform::ui
