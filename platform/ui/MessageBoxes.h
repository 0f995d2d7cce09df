#pragma once
// The one way every box of the program is shown: modal for the application,
// centred on the screen, plain text, one OK button, the normal cursor while
// it is up (even inside a busy handler).

#include <QMessageBox>
#include <QString>

namespace platform::ui {

void ShowBox(const QString& caption, const QString& text, QMessageBox::Icon icon);

}  // namespace platform::ui
