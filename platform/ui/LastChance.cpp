/*
 * Runs the program's block and turns an exception that leaves it into an error box and exit status
 * 1. RunProgram catches whatever is thrown, and ShowApplicationError throws it again to learn its
 * class and message. Qt is started before the box if the block had not done so, and is shut down
 * last on both paths.
 */
#include "platform/ui/LastChance.h"

#include <cxxabi.h>
#include <dlfcn.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

#include <QCoreApplication>
#include <QFileInfo>

#include "platform/base/Exception.h"
#include "platform/ui/AnsiText.h"
#include "platform/ui/MessageBoxes.h"
#include "platform/ui/TApplication.h"

namespace platform::ui {

namespace {

QString DemangledName(const std::type_info& type) {
  int status = 0;
  // __cxa_demangle allocates the name with malloc, so it is released with free, not delete.
  const std::unique_ptr<char, decltype(&std::free)> name(
      abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), &std::free);
  return QString::fromLatin1(status == 0 && name ? name.get() : type.name());
}

// Where the error left the program: the program block's own address, as an
// offset in its module. C++ does not keep the address an error was raised at.
quintptr ModuleOffset(void (*programBlock)()) {
  const auto address = reinterpret_cast<quintptr>(programBlock);
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(address), &info) != 0 && info.dli_fbase != nullptr)
    return address - reinterpret_cast<quintptr>(info.dli_fbase);
  return address;
}

void ShowApplicationError(void (*programBlock)()) {
  // This name and the empty message stay for a thrown type that is no std::exception, such as an
  // int.
  QString className = QStringLiteral("Exception");
  QString message;
  try {
    // Rethrows the exception being handled, so call this only from inside a catch block: with none
    // in flight, a bare throw ends the program.
    throw;
  } catch (const Exception& e) {
    className = QString::fromLatin1(e.ClassName());
    message = FromSystemText(e.Message());
  } catch (const std::exception& e) {
    className = DemangledName(typeid(e));
    message = FromSystemText(e.what());
  } catch (...) {
  }
  const QString module = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
  ShowBox(QStringLiteral("Application Error"),
          ApplicationErrorText(className, module, ModuleOffset(programBlock), message),
          QMessageBox::Critical);
}

}  // namespace

QString ApplicationErrorText(const QString& className, const QString& module, quintptr address,
                             const QString& message) {
  // The address is padded to two digits a pointer byte: on a 64-bit build 0x1a2b becomes
  // 0000000000001A2B.
  QString text = QStringLiteral("Exception %1 in module %2 at %3.\n")
                     .arg(className, module,
                          QStringLiteral("%1").arg(address, 2 * sizeof(void*), 16, QChar(u'0')).toUpper());
  text += message;
  if (!message.endsWith(u'.')) text += u'.';
  return text;
}

int RunProgram(int argc, char** argv, void (*programBlock)()) {
  Application.SetCommandLine(argc, argv);
  int status = 0;
  try {
    programBlock();
  } catch (...) {
    Application.Initialize();  // the box needs Qt, even when the error came before it
    ShowApplicationError(programBlock);
    status = 1;
  }
  Application.Shutdown();
  return status;
}

}  // namespace platform::ui
