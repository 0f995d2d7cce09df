// The least Qt window like ours, for the start-up comparison: the title, the
// size, one button, centred on the screen.

#include <QApplication>
#include <QPushButton>
#include <QScreen>
#include <QWidget>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QWidget window;
  window.setWindowTitle("Ajustar CGC");
  window.resize(177, 83);
  auto* button = new QPushButton("Executar processo", &window);
  button->setGeometry(18, 20, 114, 20);
  const QRect screen = window.screen()->availableGeometry();
  window.move(screen.center() - window.rect().center());
  window.show();
  return app.exec();
}
