/*
 * Shows modal boxes and keeps them centred. ShowBox shows the box, then makes a CentreByFrame,
 * which places it at once and, as an event filter, places it again when its frame's size changes.
 * The native window must exist by then, because Apply uses its handle.
 */
#include "platform/ui/MessageBoxes.h"

#include <algorithm>

#include <QApplication>
#include <QEvent>
#include <QScreen>
#include <QWindow>

namespace platform::ui {

CentreByFrame::CentreByFrame(QWidget* window, bool fitToScreen)
    : window_(window), fitToScreen_(fitToScreen) {
  window_->installEventFilter(this);
  Apply();
}

bool CentreByFrame::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (watched == window_ &&
      (type == QEvent::Move || type == QEvent::Resize || type == QEvent::Paint ||
       type == QEvent::WindowActivate) &&
      window_->frameGeometry().size() != centred_)
    Apply();
  return false;
}

void CentreByFrame::Apply() {
  if (fitToScreen_) {
    const int frameWidth = window_->frameGeometry().width() - window_->width();
    const int widest = window_->screen()->availableGeometry().width() - frameWidth;
    window_->setMaximumWidth(std::max(widest, 1));
  }
  // Recorded before the move, so the Move event it causes finds the size unchanged and doesn't
  // centre again.
  centred_ = window_->frameGeometry().size();
  const QRect area = window_->screen()->geometry();
  // A 400-pixel frame on a 1920-pixel screen starting at x 0 lands at 760.
  window_->windowHandle()->setFramePosition({area.x() + (area.width() - centred_.width()) / 2,
                                             area.y() + (area.height() - centred_.height()) / 2});
}

void ShowBox(const QString& caption, const QString& text, QMessageBox::Icon icon) {
  QMessageBox box(icon, caption, text, QMessageBox::Ok);
  box.setTextFormat(Qt::PlainText);
  box.setWindowModality(Qt::ApplicationModal);
  // Shown first: the box takes its final size as it is shown, and is then centred.
  box.show();
  // Declared after the box, so it is destroyed first.
  const CentreByFrame centre(&box);
  QApplication::setOverrideCursor(Qt::ArrowCursor);
  box.exec();
  QApplication::restoreOverrideCursor();
}

}  // namespace platform::ui
