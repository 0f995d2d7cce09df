#include "platform/ui/MessageBoxes.h"

#include <QApplication>
#include <QScreen>

namespace platform::ui {

void ShowBox(const QString& caption, const QString& text, QMessageBox::Icon icon) {
  QMessageBox box(icon, caption, text, QMessageBox::Ok);
  box.setTextFormat(Qt::PlainText);
  box.setWindowModality(Qt::ApplicationModal);
  // Shown first: the box takes its final size as it is shown, and is then centred.
  box.show();
  const QRect area = box.screen()->geometry();
  const QSize size = box.frameGeometry().size();
  box.move(area.x() + (area.width() - size.width()) / 2,
           area.y() + (area.height() - size.height()) / 2);
  QApplication::setOverrideCursor(Qt::ArrowCursor);
  box.exec();
  QApplication::restoreOverrideCursor();
}

}  // namespace platform::ui
