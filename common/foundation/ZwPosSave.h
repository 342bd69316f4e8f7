#pragma once
// Keeps a window's position and size in an INI file or in the registry store.
// A window that was never restored never overwrites what is stored: SavePos
// writes only after RestorePos ran.
#include <QRect>
#include <QString>
#include <functional>

#include "RegistryStore.h"

enum class TSaveLocation {
  Reg,      // binary value "PosData" under RootKey\Key: left, top, width, height (int32 LE)
  IniFile,  // section Key of IniFileName: integer keys X, Y, W, H
};

// How the store reaches its window: the outer position (left, top) and size.
struct TZwWindow {
  std::function<QRect()> geometry;
  std::function<void(const QRect&)> setGeometry;
};

// Adapts a QWidget (or anything with x(), y(), width(), height(), move() and
// resize()): left and top are the frame position, width and height the client size.
template <class TWidget>
TZwWindow ZwWidgetWindow(TWidget* widget) {
  return {[widget] { return QRect(widget->x(), widget->y(), widget->width(), widget->height()); },
          [widget](const QRect& r) {
            widget->move(r.x(), r.y());
            widget->resize(r.width(), r.height());
          }};
}

class TZwPosSave {
 public:
  explicit TZwPosSave(TZwWindow window);

  platform::TRegRoot RootKey = platform::TRegRoot::CurrentUser;
  QString Key = QStringLiteral("Software\\MyProgram");
  // A relative name is taken relative to DataFolder().
  QString IniFileName = QStringLiteral("AppWindowPos.ini");
  TSaveLocation SaveLocation = TSaveLocation::IniFile;

  // Sets the window from the stored values (each missing INI value keeps the
  // window's current one; a missing registry value sets nothing) and allows SavePos.
  void RestorePos();
  // Stores the window's current values; nothing before RestorePos. True when
  // the values were stored, false when nothing was written (not restored yet,
  // or the write failed).
  bool SavePos();
  bool MayWrite() const { return FMayWrite; }

 private:
  QString IniPath() const;
  TZwWindow FWindow;
  bool FMayWrite = false;
};
