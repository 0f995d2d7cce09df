/*
 * Decodes a message's bytes as Windows-1252 and shows them in a box without an icon.
 */
#include "platform/ui/Dialogs.h"

#include "platform/ui/AnsiText.h"
#include "platform/ui/MessageBoxes.h"
#include "platform/ui/ErrorReport.h"

namespace platform::ui {

void ShowMessage(const std::string& Msg) {
  ShowBox(ApplicationTitle(), FromAnsi(Msg), QMessageBox::NoIcon);
}

}  // namespace platform::ui
