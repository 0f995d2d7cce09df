#pragma once
// Reads the modal message boxes the program shows while it lives: each one's
// caption, text and icon, and whether the main window was visible then; then
// presses its OK button with a real click.

#include <QMessageBox>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QTimer>
#include <functional>
#include <vector>

struct SeenBox {
  QString caption;
  QString text;
  QMessageBox::Icon icon;
  QRect frame;
  bool windowVisible;
};

class BoxReader {
 public:
  struct Hooks {
    std::function<bool()> windowVisible = [] { return false; };
    std::function<void(const SeenBox&)> seen = [](const SeenBox&) {};
    std::function<void()> noBox = [] {};  // called on every look that finds no box
    // A box is read and closed only once this holds (e.g. once it is framed).
    std::function<bool(const QMessageBox&)> ready = [](const QMessageBox&) { return true; };
  };

  BoxReader() : BoxReader(Hooks{}) {}
  explicit BoxReader(Hooks hooks);
  ~BoxReader();
  BoxReader(const BoxReader&) = delete;
  BoxReader& operator=(const BoxReader&) = delete;

  const std::vector<SeenBox>& Boxes() const { return boxes_; }
  // One line: "box|caption|icon|text", the text's line breaks as "\n".
  static QString Describe(const SeenBox& box);

 private:
  void Look();

  Hooks hooks_;
  std::vector<SeenBox> boxes_;
  QPointer<QTimer> timer_;  // Qt's application may go first and take it along
};
