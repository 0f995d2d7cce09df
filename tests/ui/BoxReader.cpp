/*
 * Polls for the active modal box from a timer, because the call that opened the box blocks in its
 * own event loop until something closes it.
 */
#include "tests/ui/BoxReader.h"

#include <QAbstractButton>
#include <QApplication>
#include <QTest>

BoxReader::BoxReader(Hooks hooks) : hooks_(std::move(hooks)) {
  // Looking again and again only drives the boxes; nothing is asserted on time.
  timer_ = new QTimer(QCoreApplication::instance());
  QObject::connect(timer_, &QTimer::timeout, [this] { Look(); });
  timer_->start(10);
}

BoxReader::~BoxReader() { delete timer_.data(); }

void BoxReader::Look() {
  auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
  if (box == nullptr || !box->isVisible()) {
    hooks_.noBox();
    return;
  }
  if (!hooks_.ready(*box)) return;
  // Recorded before the click, which closes the box.
  boxes_.push_back({box->windowTitle(), box->text(), box->icon(), box->frameGeometry(),
                    hooks_.windowVisible()});
  hooks_.seen(boxes_.back());
  QAbstractButton* ok = box->button(QMessageBox::Ok);
  // A box without an OK button is closed by its first button.
  if (ok == nullptr) ok = box->buttons().value(0);
  QTest::mouseClick(ok, Qt::LeftButton);
}

QString BoxReader::Describe(const SeenBox& box) {
  QString text = box.text;
  text.replace(u'\n', QStringLiteral("\\n"));
  return QStringLiteral("box|%1|%2|%3").arg(box.caption).arg(int(box.icon)).arg(text);
}
