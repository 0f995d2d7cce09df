/*
 * Reports errors in a message box. Dispatch runs a handler and catches what it throws,
 * HandleException sorts the error in flight by type, and ShowException passes its text to ShowBox
 * under a title taken from the executable's name.
 */
#include "platform/ui/ErrorReport.h"

#include <filesystem>
#include <system_error>

#include <QApplication>
#include <QFileInfo>

#include "platform/base/Exception.h"
#include "platform/ui/AnsiText.h"
#include "platform/ui/MessageBoxes.h"

namespace platform::ui {

namespace {

class BusyCursor {
 public:
  BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~BusyCursor() { QApplication::restoreOverrideCursor(); }
  BusyCursor(const BusyCursor&) = delete;
  BusyCursor& operator=(const BusyCursor&) = delete;
};

QString ModuleFileName() {
  std::error_code error;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
  if (!error) return QString::fromStdString(exe.string());
  return QCoreApplication::applicationFilePath();
}

}  // namespace

QString TitleFromModuleName(const QString& fileName) {
  QString name = QFileInfo(fileName).fileName();
  // "myTOOL.v2.bin" gives "mytool"; a name that starts with a dot gives an empty title.
  if (const qsizetype dot = name.indexOf(u'.'); dot >= 0) name.truncate(dot);
  return name.left(1) + name.mid(1).toLower();
}

QString ApplicationTitle() { return TitleFromModuleName(ModuleFileName()); }

void ShowException(const std::exception& e) {
  const auto* platformError = dynamic_cast<const Exception*>(&e);
  const std::string message = platformError != nullptr ? platformError->Message() : e.what();
  ShowBox(ApplicationTitle(), FromSystemText(ErrorReportText(message)), QMessageBox::Critical);
}

void HandleException() {
  // A bare throw with no error in flight would call std::terminate.
  if (!std::current_exception()) return;
  try {
    throw;
  } catch (const EAbort&) {
  } catch (const std::exception& e) {
    ShowException(e);
  } catch (...) {
    ShowException(Exception("Unknown error"));
  }
}

void Dispatch(TObject* sender, const TNotifyEvent& handler) noexcept {
  // Outlives the catch block, so the wait cursor returns once an error's box has closed and goes
  // when Dispatch ends.
  const BusyCursor busy;
  try {
    handler(sender);
  } catch (...) {
    HandleException();
  }
}

}  // namespace platform::ui
