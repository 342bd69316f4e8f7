#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <atomic>

#include "ScreenSaver.h"

namespace {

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

}  // namespace

TEST(ScreenSaverInhibit, HeldFromTheFirstHoldToTheLastReleaseOnly) {
  TPrivateBus bus;
  const QString address = bus.Start();
  if (address.isEmpty()) GTEST_SKIP() << "no dbus-daemon";
  // The service answers on a thread of its own, as the desktop would.
  QThread serviceThread;
  serviceThread.start();
  TFakeScreenSaver service;
  service.moveToThread(&serviceThread);
  QDBusConnection serviceBus = QDBusConnection::connectToBus(address, "fake-screensaver");
  ASSERT_TRUE(serviceBus.registerService("org.freedesktop.ScreenSaver"));
  ASSERT_TRUE(serviceBus.registerObject("/org/freedesktop/ScreenSaver", &service, QDBusConnection::ExportAllSlots));
  {
    TScreenSaverInhibit inhibit(QDBusConnection::connectToBus(address, "player"));
    EXPECT_FALSE(inhibit.Holding());
    inhibit.Hold();
    EXPECT_TRUE(inhibit.Holding());
    inhibit.Hold();  // a second video: still one hold on the desktop
    EXPECT_EQ(service.inhibits, 1);
    inhibit.Release();
    EXPECT_EQ(service.uninhibits, 0);
    inhibit.Release();
    EXPECT_EQ(service.uninhibits, 1);
    EXPECT_EQ(service.lastReleased, 1001u);
    EXPECT_FALSE(inhibit.Holding());
    inhibit.Release();  // one release too many changes nothing
    EXPECT_EQ(service.uninhibits, 1);
    inhibit.Hold();  // held at the end: released when the program ends
  }
  EXPECT_EQ(service.inhibits, 2);
  EXPECT_EQ(service.uninhibits, 2);
  serviceBus.unregisterObject("/org/freedesktop/ScreenSaver");
  QDBusConnection::disconnectFromBus("fake-screensaver");
  QDBusConnection::disconnectFromBus("player");
  serviceThread.quit();
  serviceThread.wait();
}

TEST(ScreenSaverInhibit, ADesktopWithoutTheServiceIsLeftAlone) {
  TPrivateBus bus;
  const QString address = bus.Start();
  if (address.isEmpty()) GTEST_SKIP() << "no dbus-daemon";
  {
    TScreenSaverInhibit inhibit(QDBusConnection::connectToBus(address, "lonely"));
    inhibit.Hold();
    EXPECT_FALSE(inhibit.Holding());
    inhibit.Release();
  }
  QDBusConnection::disconnectFromBus("lonely");
}

#include "ScreenSaverTest.moc"
