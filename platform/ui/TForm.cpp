#include "platform/ui/TForm.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QEvent>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QPalette>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVariant>
#include <QWidget>
#include <QWindow>

#include "platform/base/Exception.h"
#include "platform/ui/ErrorReport.h"
#include "platform/ui/TButton.h"

namespace platform::ui {

// The stored size is the outer size, frame included. A window manager tells
// the frame only once it has framed the window, so the size and place are set
// again whenever the frame differs from the one they were last set for: when
// the window manager first frames the window, and when one starts after the
// window was shown (it frames the window without a move, a resize or a paint
// of it, so the X server's own notes on the window are watched too). A
// resize or a move by the user changes no frame.
class FrameFit : public QObject, public QAbstractNativeEventFilter {
 public:
  FrameFit(QWidget* window, QSize outerSize, bool screenCenter)
      : window_(window), outerSize_(outerSize), screenCenter_(screenCenter) {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 != nullptr && QGuiApplication::platformName() == "xcb"
                                       ? x11->connection()
                                       : nullptr;
    if (connection != nullptr) {
      static constexpr char kName[] = "_NET_FRAME_EXTENTS";
      std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
          xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, sizeof kName - 1, kName),
                                nullptr),
          std::free);
      if (atom) frameExtents_ = atom->atom;
      QCoreApplication::instance()->installNativeEventFilter(this);
    }
  }
  ~FrameFit() override {
    if (QCoreApplication::instance() != nullptr)
      QCoreApplication::instance()->removeNativeEventFilter(this);
  }
  FrameFit(const FrameFit&) = delete;
  FrameFit& operator=(const FrameFit&) = delete;

  void Apply() {
    QWindow* handle = window_->windowHandle();
    const QMargins frame = handle->frameMargins();
    applied_ = frame;
    window_->resize(outerSize_.width() - frame.left() - frame.right(),
                    outerSize_.height() - frame.top() - frame.bottom());
    if (screenCenter_) {
      // Centred on the whole screen, whatever the stored Left and Top say.
      const QRect screen = window_->screen()->geometry();
      handle->setFramePosition({screen.x() + (screen.width() - outerSize_.width()) / 2,
                                screen.y() + (screen.height() - outerSize_.height()) / 2});
    }
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    const QEvent::Type type = event->type();
    if (watched == window_ && (type == QEvent::Move || type == QEvent::Resize ||
                               type == QEvent::Paint || type == QEvent::WindowActivate))
      FitToFrame();
    return false;
  }

  // Seen before Qt handles the event, so the frame is looked at once it has.
  bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
    if (eventType != "xcb_generic_event_t") return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    const auto window = static_cast<xcb_window_t>(window_->internalWinId());
    bool frameNews = false;
    switch (event->response_type & 0x7f) {
      case XCB_REPARENT_NOTIFY:
        frameNews = reinterpret_cast<const xcb_reparent_notify_event_t*>(event)->window == window;
        break;
      case XCB_PROPERTY_NOTIFY: {
        const auto* property = reinterpret_cast<const xcb_property_notify_event_t*>(event);
        frameNews = property->window == window && property->atom == frameExtents_;
        break;
      }
      default:
        break;
    }
    if (frameNews) QTimer::singleShot(0, this, [this] { FitToFrame(); });
    return false;
  }

 private:
  // Not while maximised, minimised or full-screen: a window manager may frame
  // those differently, and the size is then its own.
  void FitToFrame() {
    const QWindow* handle = window_->windowHandle();
    if (handle != nullptr && window_->windowState() == Qt::WindowNoState &&
        handle->frameMargins() != applied_)
      Apply();
  }

  QWidget* window_;
  QSize outerSize_;
  bool screenCenter_;
  QMargins applied_;
  xcb_atom_t frameExtents_ = XCB_ATOM_NONE;
};

namespace {

std::string Text(const QVariant& value) { return value.toString().toStdString(); }

// The desktop's sans font, for where the stored family is absent.
QString DesktopSansFamily() {
  return QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
}

}  // namespace

TForm::TForm() : widget_(std::make_unique<QWidget>()) {}

TForm::~TForm() {
  while (!components_.empty()) components_.pop_back();
  frameFit_.reset();
  widget_.reset();
}

void TForm::Create() {
  ReadComponents();
  Loaded();
  if (OnCreate) {
    try {
      OnCreate(this);
    } catch (...) {
      HandleException();
    }
  }
}

TNotifyEvent TForm::StoredEvent(const QObject& owner, const char* event) const {
  const QVariant stored = owner.property(event);
  if (!stored.isValid() || stored.toString().isEmpty()) return {};
  const auto handler = published_.find(Text(stored));
  if (handler == published_.end())
    throw Exception("Error reading " + owner.objectName().toStdString() + "." + event +
                    ": Invalid property value");
  return handler->second;
}

void TForm::ApplyStoredProperties() {
  QWidget& form = *widget_;
  const std::string name = form.objectName().toStdString();

  if (form.property("OldCreateOrder").toBool())
    throw Exception("Error reading " + name + ".OldCreateOrder: Invalid property value");
  screenCenter_ = Text(form.property("Position")) == "poScreenCenter";
  outerSize_ = form.size();
  // Frame: sizeable, with system menu, minimise and maximise.
  form.setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                      Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);

  if (Text(form.property("Color")) == "clBtnFace") {
    QPalette palette = form.palette();
    palette.setColor(QPalette::Window, palette.color(QPalette::Button));
    form.setPalette(palette);
    form.setAutoFillBackground(true);
  }
  // Font Height is negative for the height of the characters in pixels (at 96
  // dots per inch; Qt scales device-independent pixels with the screen).
  if (const QVariant height = form.property("FontHeight"); height.isValid()) {
    QFont font = form.font();
    font.setFamilies({font.family(), DesktopSansFamily()});
    font.setPixelSize(std::abs(height.toInt()));
    form.setFont(font);
  }
  OnCreate = StoredEvent(form, "OnCreate");

  // Controls become components in their stored order.
  for (QPushButton* control : form.findChildren<QPushButton*>(Qt::FindDirectChildrenOnly)) {
    const std::string controlName = control->objectName().toStdString();
    auto button = std::make_shared<TButton>(control);
    button->OnClick = StoredEvent(*control, "OnClick");
    buttons_[controlName] = button.get();
    AddComponent(controlName, std::move(button));
  }
}

TButton* TForm::FindButton(const std::string& name) const {
  const auto button = buttons_.find(name);
  if (button == buttons_.end())
    throw Exception("Error reading " + widget_->objectName().toStdString() + ": Component " +
                    name + " not found");
  return button->second;
}

void TForm::AddComponent(const std::string& name, std::shared_ptr<void> component) {
  components_.push_back(std::move(component));
  componentNames_.push_back(name);
}

void TForm::Show() {
  if (!frameFit_) {
    frameFit_ = std::make_unique<FrameFit>(widget_.get(), outerSize_, screenCenter_);
    widget_->installEventFilter(frameFit_.get());
    widget_->winId();  // makes the native window, so that its screen is known
    frameFit_->Apply();
  }
  widget_->show();
}

void TForm::Close() { widget_->close(); }

}  // namespace platform::ui
