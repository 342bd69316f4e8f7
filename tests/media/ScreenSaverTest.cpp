#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QThread>

#include "ScreenSaver.h"
#include "ScreenSaverFake.h"

using screensavertest::TFakeScreenSaver;
using screensavertest::TPrivateBus;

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
