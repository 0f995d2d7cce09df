#include "platform/ui/TButton.h"

#include <QPushButton>

#include "platform/ui/TApplication.h"

namespace platform::ui {

TButton::TButton(QPushButton* control) : control_(control) {
  clicked_ = QObject::connect(control_, &QPushButton::clicked, [this] {
    if (OnClick) Application.Dispatch(this, OnClick);
  });
}

TButton::~TButton() { QObject::disconnect(clicked_); }

}  // namespace platform::ui
