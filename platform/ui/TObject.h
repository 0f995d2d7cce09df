#pragma once
// The root of the window classes, and the event type handlers are stored as:
// a handler takes the component that fired the event.

#include <functional>

namespace platform::ui {

class TObject {
 public:
  virtual ~TObject() = default;
};

using TNotifyEvent = std::function<void(TObject* Sender)>;

}  // namespace platform::ui
