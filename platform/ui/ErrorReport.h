#pragma once
// The standard error report and the way the message loop runs a handler,
// for every window class: the application, its forms and their controls
// report through here, so that none of them needs another to do it.

#include <exception>

#include <QString>

#include "platform/ui/TObject.h"

namespace platform::ui {

// The executable's file name, cut at its first "." and lower-cased after its
// first letter: the caption of every message box.
QString ApplicationTitle();
// The title rule, for a module's file name.
QString TitleFromModuleName(const QString& fileName);

// The message (with the full-stop rule), the title as caption, the error icon and OK.
void ShowException(const std::exception& e);
// Inside a catch block: reports the current error; EAbort passes silently.
void HandleException();
// Runs an event handler as the message loop does: with a busy cursor, its
// error reported and never passed on.
void Dispatch(TObject* sender, const TNotifyEvent& handler) noexcept;

}  // namespace platform::ui
