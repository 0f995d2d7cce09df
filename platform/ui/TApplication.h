#pragma once
// The application object: start-up, the forms, the message loop, the title and
// the standard error report. No exception ever leaves a handler into Qt's
// event loop: the loop reports it and goes on.

#include <exception>
#include <functional>
#include <memory>
#include <vector>

#include <QString>

#include "platform/ui/ErrorReport.h"
#include "platform/ui/TForm.h"
#include "platform/ui/TObject.h"

class QApplication;

namespace platform::ui {

class TApplication {
 public:
  TApplication();
  ~TApplication();
  TApplication(const TApplication&) = delete;
  TApplication& operator=(const TApplication&) = delete;

  // The command line Qt is started with; kept for the application's life.
  void SetCommandLine(int argc, char** argv);
  // Starts Qt's application and loads the icon. No effect the second time.
  void Initialize();

  // Makes the form and reads its stored description. The first form made
  // becomes the main form. On an error the form is destroyed, Reference is
  // left null and the error goes on to the caller.
  template <class T>
  void CreateForm(T*& Reference) {
    auto form = std::make_unique<T>();
    Reference = form.get();
    try {
      form->Create();
    } catch (...) {
      Reference = nullptr;
      throw;
    }
    AddForm(std::move(form));
  }

  // Shows the main form and handles messages until it is closed; then
  // destroys the forms.
  void Run();
  TForm* MainForm() const { return mainForm_; }
  void DestroyForms();
  // Destroys the forms, then Qt's application.
  void Shutdown();

  // The executable's file name, cut at its first "." and lower-cased after
  // its first letter. The caption of every message box.
  QString Title() const;

  // The standard error report, as ErrorReport.h gives it to every window class.
  void ShowException(const std::exception& e);
  void HandleException();
  void Dispatch(TObject* sender, const TNotifyEvent& handler) noexcept;

  // Qt ends the program with exit() from inside its event handling when the
  // display's connection breaks (the X server went away). The program then
  // ends there: `ending`, when set, is run first (a long operation that lets
  // the messages through stops with it), and the forms and Qt's application
  // are left to the process's end, as destroying them inside their own event
  // loop would crash. Set while such an operation goes; null clears it.
  void SetEndingInsideLoop(std::function<void()> ending);

 private:
  void AddForm(std::unique_ptr<TForm> form);
  static void EndedInsideLoop();

  int argc_ = 0;
  char** argv_ = nullptr;
  std::unique_ptr<QApplication> qt_;
  std::vector<std::unique_ptr<TForm>> forms_;
  TForm* mainForm_ = nullptr;
  std::unique_ptr<class MainFormClose> mainFormClose_;
  std::function<void()> endingInsideLoop_;
};

extern TApplication Application;

}  // namespace platform::ui
