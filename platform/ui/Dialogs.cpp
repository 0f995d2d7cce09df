/*
 * Shows a message box captioned with the application's title, its text converted from
 * Windows-1252.
 */
#include "platform/ui/Dialogs.h"

#include "platform/ui/AnsiText.h"
#include "platform/ui/MessageBoxes.h"
#include "platform/ui/TApplication.h"

namespace platform::ui {

void ShowMessage(const std::string& Msg) {
  ShowBox(Application.Title(), FromAnsi(Msg), QMessageBox::NoIcon);
}

}  // namespace platform::ui
