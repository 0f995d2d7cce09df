/*
 * Creates the main form after initializing the application and before running it.
 */
#include "app/AjustarCgc.h"

#include "app/UTolvemar.h"
#include "platform/ui/TApplication.h"

using platform::ui::Application;

void AjustarCgc() {
  Application.Initialize();
  Application.CreateForm<TFTolvemar>(FTolvemar);
  Application.Run();
}
