#pragma once
// The one way every box of the program is shown: modal for the application,
// centred on the screen, plain text, one OK button, the normal cursor while
// it is up (even inside a busy handler).

#include <QMessageBox>
#include <QObject>
#include <QSize>
#include <QString>

namespace platform::ui {

// Keeps a shown top-level window centred on its screen by its frame, title
// bar included. A window manager tells the frame only once it has framed the
// window, after it is shown, so the window is centred again whenever its
// frame's size differs from the one it was last centred with; a move by the
// user changes no size. With `fitToScreen` the window is also kept no wider
// than the screen's free area, frame included.
class CentreByFrame : public QObject {
 public:
  explicit CentreByFrame(QWidget* window, bool fitToScreen = false);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Apply();

  QWidget* window_;
  bool fitToScreen_;
  QSize centred_;
};

void ShowBox(const QString& caption, const QString& text, QMessageBox::Icon icon);

}  // namespace platform::ui
