#include "platform/ui/MessageBoxes.h"

#include <QApplication>
#include <QEvent>
#include <QScreen>
#include <QWindow>

namespace platform::ui {

namespace {

// Centres a window on its screen by its frame, title bar included. A window
// manager tells the frame only once it has framed the window, after it is
// shown, so the window is centred again whenever its frame's size differs
// from the one it was last centred with; a move by the user changes no size.
class CentreByFrame : public QObject {
 public:
  explicit CentreByFrame(QWidget* window) : window_(window) {
    window_->installEventFilter(this);
    Apply();
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    const QEvent::Type type = event->type();
    if (watched == window_ &&
        (type == QEvent::Move || type == QEvent::Resize || type == QEvent::Paint ||
         type == QEvent::WindowActivate) &&
        window_->frameGeometry().size() != centred_)
      Apply();
    return false;
  }

 private:
  void Apply() {
    centred_ = window_->frameGeometry().size();
    const QRect area = window_->screen()->geometry();
    window_->windowHandle()->setFramePosition({area.x() + (area.width() - centred_.width()) / 2,
                                               area.y() + (area.height() - centred_.height()) / 2});
  }

  QWidget* window_;
  QSize centred_;
};

}  // namespace

void ShowBox(const QString& caption, const QString& text, QMessageBox::Icon icon) {
  QMessageBox box(icon, caption, text, QMessageBox::Ok);
  box.setTextFormat(Qt::PlainText);
  box.setWindowModality(Qt::ApplicationModal);
  // Shown first: the box takes its final size as it is shown, and is then centred.
  box.show();
  const CentreByFrame centre(&box);
  QApplication::setOverrideCursor(Qt::ArrowCursor);
  box.exec();
  QApplication::restoreOverrideCursor();
}

}  // namespace platform::ui
