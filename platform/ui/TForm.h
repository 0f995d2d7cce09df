#pragma once
// A window with its stored components. TApplication::CreateForm makes the
// form object and then reads its stored description: ReadComponents makes
// every component in its stored order, Loaded opens what is stored as open,
// and only then OnCreate fires. An error of OnCreate is reported with the
// application's error report and creation goes on; an error while reading or
// loading escapes to the caller.
//
// The form owns its components and destroys them, last made first, before
// its window.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <QSize>

#include "platform/ui/TObject.h"

class QObject;
class QWidget;

namespace platform::ui {

class TButton;

class TForm : public TObject {
 public:
  ~TForm() override;
  TForm(const TForm&) = delete;
  TForm& operator=(const TForm&) = delete;

  TNotifyEvent OnCreate;

  // Shows the window where its stored Position puts it, at its stored outer size.
  void Show();
  void Close();

  // The owned components' names, in creation order.
  const std::vector<std::string>& ComponentNames() const { return componentNames_; }
  QWidget* Widget() const { return widget_.get(); }

 protected:
  TForm();

  // Makes the components, in their stored order.
  virtual void ReadComponents() = 0;
  // Runs once every component is made: components stored as open open here.
  virtual void Loaded() {}

  // Reads the window's own part of the description, compiled from its .ui
  // file: the form's properties and its controls, which become components in
  // their stored order. Stored event names are bound to published handlers.
  template <class Description>
  void ReadDescription() {
    Description description;
    description.setupUi(widget_.get());
    ApplyStoredProperties();
  }
  // A control of the description, by name; throws when there is none.
  TButton* FindButton(const std::string& name) const;

  template <class T>
  T* CreateComponent(const std::string& name) {
    auto component = std::make_shared<T>();
    T* raw = component.get();
    AddComponent(name, std::move(component));
    return raw;
  }

  // Makes a handler known by its name, so that the description can name it.
  template <class Form>
  void Publish(const std::string& name, void (Form::*handler)(TObject*)) {
    Form* self = static_cast<Form*>(this);
    published_[name] = [self, handler](TObject* sender) { (self->*handler)(sender); };
  }

 private:
  friend class TApplication;

  void Create();
  void ApplyStoredProperties();
  TNotifyEvent StoredEvent(const QObject& owner, const char* event) const;
  void AddComponent(const std::string& name, std::shared_ptr<void> component);

  std::unique_ptr<QWidget> widget_;
  std::vector<std::shared_ptr<void>> components_;
  std::vector<std::string> componentNames_;
  std::map<std::string, TButton*> buttons_;
  std::map<std::string, TNotifyEvent> published_;
  QSize outerSize_;
  bool screenCenter_ = false;
  std::unique_ptr<class FrameFit> frameFit_;
};

}  // namespace platform::ui
