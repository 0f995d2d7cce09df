#include "platform/ui/TButton.h"

#include <QPushButton>

#include "platform/ui/ErrorReport.h"

namespace platform::ui {

TButton::TButton(QPushButton* control) : control_(control) {
  // Enter and keypad Enter press the focused button, as Space does; Qt gives
  // them to auto-default buttons only, which outside a dialog it makes none.
  control_->setAutoDefault(true);
  clicked_ = QObject::connect(control_, &QPushButton::clicked, [this] {
    if (OnClick) Dispatch(this, OnClick);
  });
}

TButton::~TButton() { QObject::disconnect(clicked_); }

}  // namespace platform::ui
