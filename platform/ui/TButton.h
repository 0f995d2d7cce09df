#pragma once
// A push button of a form. A click, or Space, Enter or keypad Enter while it
// has the focus, runs OnClick as the message loop runs every handler: to
// completion, with a busy cursor, its error reported.

#include <QMetaObject>

#include "platform/ui/TObject.h"

class QPushButton;

namespace platform::ui {

class TButton : public TObject {
 public:
  explicit TButton(QPushButton* control);
  ~TButton() override;
  TButton(const TButton&) = delete;
  TButton& operator=(const TButton&) = delete;

  TNotifyEvent OnClick;

  QPushButton* Control() const { return control_; }

 private:
  QPushButton* control_;
  QMetaObject::Connection clicked_;
};

}  // namespace platform::ui
