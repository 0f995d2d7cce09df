#include "platform/ui/TApplication.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <utility>

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QIcon>
#include <QImage>
#include <QImageReader>
#include <QPixmap>
#include <QWidget>

#include "platform/base/Exception.h"
#include "platform/ui/DisplayProbe.h"
#include "platform/ui/ErrorReport.h"

namespace platform::ui {

TApplication Application;

namespace {

// Qt's application with the message loop's last line of defence: an error
// escaping any event's handling is reported here and goes no further.
class MessageLoop : public QApplication {
 public:
  MessageLoop(int& argc, char** argv) : QApplication(argc, argv) {}

  bool notify(QObject* receiver, QEvent* event) override {
    try {
      return QApplication::notify(receiver, event);
    } catch (...) {
      Application.HandleException();
      return false;
    }
  }
};

// The executable carries its icon as the resource MAINICON, in several sizes,
// each file named after its size. A window gets those up to 64 pixels: the
// frame, the switcher and the taskbar use no more, and X11 takes the pixels of
// every size in a window property, twice per window, before it is shown (the
// 128 and 256 sizes alone are 320 KiB). The larger ones serve the desktop entry.
QIcon MainIcon() {
  constexpr int kLargestWindowIcon = 64;
  QIcon icon;
  const QDir sizes(QStringLiteral(":/MAINICON"));
  for (const QString& file : sizes.entryList(QDir::Files)) {
    if (QFileInfo(file).baseName().toInt() > kLargestWindowIcon) continue;
    // Read as PNG outright: left to guess, Qt loads every image plug-in to ask it.
    QImageReader reader(sizes.filePath(file), "png");
    reader.setAutoDetectImageFormat(false);
    const QImage image = reader.read();
    if (!image.isNull()) icon.addPixmap(QPixmap::fromImage(image));
  }
  return icon;
}

char kDefaultName[] = "ajustar-cgc";
char* kDefaultArgv[] = {kDefaultName, nullptr};

}  // namespace

// The main form's close ends the message loop.
class MainFormClose : public QObject {
 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Close) QCoreApplication::quit();
    return false;
  }
};

TApplication::TApplication() = default;
TApplication::~TApplication() = default;

void TApplication::SetCommandLine(int argc, char** argv) {
  argc_ = argc;
  argv_ = argv;
}

void TApplication::Initialize() {
  if (QCoreApplication::instance() != nullptr) return;
  if (argv_ == nullptr) {
    argc_ = 1;
    argv_ = kDefaultArgv;
  }
  // Registered after Application was made, so it runs before its destructor.
  static const bool endingWatched = std::atexit(&TApplication::EndedInsideLoop) == 0;
  (void)endingWatched;
  // Qt connects to the display here, and would wait for good on one that
  // accepted the connection and stopped answering.
  const std::string silent = Title().toStdString() + ": a tela gráfica (" + DisplayNamed() +
                             ") não respondeu em " + std::to_string(kDisplayAnswerBound.count()) +
                             " segundos.\n";
  WithinDisplayAnswerBound([this] { qt_ = std::make_unique<MessageLoop>(argc_, argv_); }, silent);
  // Only the main form's close ends the loop, not the last box closing.
  QApplication::setQuitOnLastWindowClosed(false);
  QApplication::setWindowIcon(MainIcon());
}

void TApplication::AddForm(std::unique_ptr<TForm> form) {
  if (mainForm_ == nullptr) mainForm_ = form.get();
  forms_.push_back(std::move(form));
}

void TApplication::Run() {
  if (mainForm_ == nullptr) return;
  mainFormClose_ = std::make_unique<MainFormClose>();
  mainForm_->Widget()->installEventFilter(mainFormClose_.get());
  mainForm_->Show();
  QApplication::exec();
  DestroyForms();
}

void TApplication::DestroyForms() {
  mainForm_ = nullptr;
  while (!forms_.empty()) forms_.pop_back();
  mainFormClose_.reset();
}

void TApplication::Shutdown() {
  DestroyForms();
  qt_.reset();
}

void TApplication::SetEndingInsideLoop(std::function<void()> ending) {
  endingInsideLoop_ = std::move(ending);
}

// At exit(): Qt's application still standing means the program did not come
// back through Shutdown, but is being ended from inside Qt.
void TApplication::EndedInsideLoop() {
  TApplication& app = Application;
  if (!app.qt_) return;
  if (std::function<void()> ending = std::exchange(app.endingInsideLoop_, nullptr)) {
    try {
      ending();
    } catch (const Exception& e) {
      std::cerr << app.Title().toStdString() << ": " << e.Message() << std::endl;
    } catch (const std::exception& e) {
      std::cerr << app.Title().toStdString() << ": " << e.what() << std::endl;
    } catch (...) {
    }
  }
  std::cout.flush();
  std::fflush(nullptr);
  for (std::unique_ptr<TForm>& form : app.forms_) (void)form.release();
  (void)app.mainFormClose_.release();
  (void)app.qt_.release();
  app.forms_.clear();
  app.mainForm_ = nullptr;
}

QString TApplication::Title() const { return ApplicationTitle(); }

void TApplication::ShowException(const std::exception& e) { platform::ui::ShowException(e); }

void TApplication::HandleException() { platform::ui::HandleException(); }

void TApplication::Dispatch(TObject* sender, const TNotifyEvent& handler) noexcept {
  platform::ui::Dispatch(sender, handler);
}

}  // namespace platform::ui
