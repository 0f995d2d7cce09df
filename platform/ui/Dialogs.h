#pragma once
// ShowMessage: a modal box centred on the screen with the text, one OK
// button, no icon and the application's title as caption. Returns when the
// user closes it.

#include <string>

namespace platform::ui {

void ShowMessage(const std::string& Msg);

}  // namespace platform::ui
