// A Qt generic plugin that ends the process once its first top-level window is
// exposed (shown and painted), so that a program's start-up can be timed from
// outside without changing it:
//   QT_PLUGIN_PATH=DIR QT_QPA_GENERIC_PLUGINS=ajcshownprobe PROGRAM
// Exit status 0. Qt loads it while the application object is made, before any window.

#include <unistd.h>

#include <QCoreApplication>
#include <QEvent>
#include <QGenericPlugin>
#include <QTimer>
#include <QWindow>

namespace {

class ShownProbe : public QObject {
 public:
  ShownProbe() { QCoreApplication::instance()->installEventFilter(this); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Expose && !done_) {
      auto* window = qobject_cast<QWindow*>(watched);
      if (window != nullptr && window->isExposed()) {
        done_ = true;
        // After this event: the expose is handled and the window painted.
        QTimer::singleShot(0, [] { _exit(0); });
      }
    }
    return false;
  }

 private:
  bool done_ = false;
};

}  // namespace

class ShownProbePlugin : public QGenericPlugin {
  Q_OBJECT
  Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "ShownProbe.json")

 public:
  QObject* create(const QString& key, const QString&) override {
    if (key.compare(QLatin1String("ajcshownprobe"), Qt::CaseInsensitive) != 0) return nullptr;
    return new ShownProbe;
  }
};

#include "ShownProbe.moc"
