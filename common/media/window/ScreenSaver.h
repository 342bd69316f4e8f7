#pragma once
// Holds the desktop's screen saver off while videos play, through the
// freedesktop screen-saver interface on the session bus (Inhibit / UnInhibit).
// Nested holds count: the saver is released when the last one ends. A desktop
// without the service is left alone, silently.
#include <QDBusConnection>
#include <QString>
#include <cstdint>

class TScreenSaverInhibit {
 public:
  // The session bus by default; tests give a private bus.
  explicit TScreenSaverInhibit(QDBusConnection bus = QDBusConnection::sessionBus());
  ~TScreenSaverInhibit();
  TScreenSaverInhibit(const TScreenSaverInhibit&) = delete;
  TScreenSaverInhibit& operator=(const TScreenSaverInhibit&) = delete;

  void Hold();
  void Release();
  bool Holding() const { return FCookie != 0; }
  // Another bus from now on (tests); a hold still on goes to the old one's release first.
  void UseBus(QDBusConnection bus);

 private:
  QDBusConnection FBus;
  int FHolds = 0;
  uint32_t FCookie = 0;
};

// The one of the process, on the session bus.
TScreenSaverInhibit& ScreenSaverInhibit();
