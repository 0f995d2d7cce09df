#pragma once
// The run-time around the program's block: an error that escapes it is shown
// in the task-modal "Application Error" box, and the program ends with exit
// status 1.

#include <exception>

#include <QString>

namespace platform::ui {

// Runs the program's block; returns the exit status: 0, or 1 after the box.
int RunProgram(int argc, char** argv, void (*programBlock)());

// "Exception %s in module %s at %p." and, on the next line, the message,
// ended with a full stop when it lacks one.
QString ApplicationErrorText(const QString& className, const QString& module, quintptr address,
                             const QString& message);

}  // namespace platform::ui
