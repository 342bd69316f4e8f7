#include "ScreenSaver.h"

#include <QDBusMessage>
#include <QDBusReply>
#include <QVariant>

namespace {

const QString Service = QStringLiteral("org.freedesktop.ScreenSaver");
const QString Path = QStringLiteral("/org/freedesktop/ScreenSaver");
const QString Interface = QStringLiteral("org.freedesktop.ScreenSaver");

}  // namespace

TScreenSaverInhibit::TScreenSaverInhibit(QDBusConnection bus) : FBus(std::move(bus)) {}

TScreenSaverInhibit::~TScreenSaverInhibit() {
  if (FCookie) {
    FHolds = 1;
    Release();
  }
}

void TScreenSaverInhibit::Hold() {
  if (FHolds++ > 0 || !FBus.isConnected()) return;
  QDBusMessage call = QDBusMessage::createMethodCall(Service, Path, Interface, QStringLiteral("Inhibit"));
  call << QStringLiteral("Airvane") << QStringLiteral("Playing a video");
  const QDBusReply<uint32_t> reply = FBus.call(call, QDBus::Block, 2000);
  FCookie = reply.isValid() ? reply.value() : 0;
}

void TScreenSaverInhibit::Release() {
  if (FHolds == 0 || --FHolds > 0) return;
  if (!FCookie) return;
  QDBusMessage call = QDBusMessage::createMethodCall(Service, Path, Interface, QStringLiteral("UnInhibit"));
  call << FCookie;
  FBus.call(call, QDBus::Block, 2000);
  FCookie = 0;
}

void TScreenSaverInhibit::UseBus(QDBusConnection bus) {
  const int holds = FHolds;
  if (holds > 0) {
    FHolds = 1;
    Release();
  }
  FBus = std::move(bus);
  FHolds = 0;
  for (int i = 0; i < holds; ++i) Hold();
}

TScreenSaverInhibit& ScreenSaverInhibit() {
  static TScreenSaverInhibit inhibit;
  return inhibit;
}
