// ui_test CLASS [Qt Test options]: runs one test class offscreen.
// ui_test --program: runs the program itself under a reader (for StartUpTest).
// ui_test --close-window TITLE: asks the X windows of that title to close and
// prints how many were asked (for dev-run.sh).

#include <QTest>
#include <cstring>
#include <iostream>
#include <vector>

#include "platform/ui/TApplication.h"
#include "tests/ui/FramedTest.h"
#include "tests/ui/StartUpTest.h"
#include "tests/ui/WindowTest.h"
#include "tests/ui/X11Clients.h"

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "--program") == 0) return RunProgramUnderProbe(argc, argv);
  if (argc == 3 && std::strcmp(argv[1], "--close-window") == 0) {
    std::cout << CloseX11Windows(argv[2]) << std::endl;
    return 0;
  }
  if (argc < 2) return 2;
  const std::string name = argv[1];
  std::vector<char*> args = {argv[0]};
  for (int i = 2; i < argc; ++i) args.push_back(argv[i]);

  platform::ui::Application.SetCommandLine(argc, argv);
  platform::ui::Application.Initialize();
  int status = 2;
  if (name == "WindowTest") {
    WindowTest test;
    status = QTest::qExec(&test, static_cast<int>(args.size()), args.data());
  } else if (name == "FramedTest") {
    FramedTest test;
    status = QTest::qExec(&test, static_cast<int>(args.size()), args.data());
  } else if (name == "LateWindowManagerTest") {
    LateWindowManagerTest test;
    status = QTest::qExec(&test, static_cast<int>(args.size()), args.data());
  } else if (name == "StartUpTest") {
    StartUpTest test;
    status = QTest::qExec(&test, static_cast<int>(args.size()), args.data());
  }
  platform::ui::Application.Shutdown();
  return status;
}
