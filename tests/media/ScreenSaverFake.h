#pragma once
// The desktop's screen-saver service as the tests see it, on a private bus.
#include <QDBusConnection>
#include <QObject>
#include <QProcess>
#include <QStandardPaths>
#include <atomic>

namespace screensavertest {

// The desktop's screen-saver service as a test sees it: counts the holds.
class TFakeScreenSaver : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")
 public:
  std::atomic<int> inhibits{0}, uninhibits{0};
  std::atomic<uint32_t> lastReleased{0};
 public slots:
  uint Inhibit(const QString& application, const QString& reason) {
    if (application.isEmpty() || reason.isEmpty()) return 0;
    return uint(1000 + ++inhibits);
  }
  void UnInhibit(uint cookie) {
    lastReleased = cookie;
    ++uninhibits;
  }
};

// A private session bus for the test.
class TPrivateBus {
 public:
  ~TPrivateBus() {
    if (FDaemon.state() != QProcess::NotRunning) {
      FDaemon.kill();
      FDaemon.waitForFinished();
    }
  }
  QString Start() {
    if (QStandardPaths::findExecutable("dbus-daemon").isEmpty()) return {};
    FDaemon.start("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
    if (!FDaemon.waitForStarted() || !FDaemon.waitForReadyRead(10000)) return {};
    return QString::fromUtf8(FDaemon.readLine()).trimmed();
  }

 private:
  QProcess FDaemon;
};


}  // namespace screensavertest
