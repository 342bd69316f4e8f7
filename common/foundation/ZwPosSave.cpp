#include "ZwPosSave.h"

#include <QFileInfo>
#include <QtEndian>

#include "DataFolder.h"
#include "IniFile.h"

namespace {
const QString kPosData = QStringLiteral("PosData");
}

TZwPosSave::TZwPosSave(TZwWindow window) : FWindow(std::move(window)) {}

QString TZwPosSave::IniPath() const {
  return QFileInfo(IniFileName).isRelative() ? DataFolder() + IniFileName : IniFileName;
}

void TZwPosSave::RestorePos() {
  if (FWindow.geometry && FWindow.setGeometry) {
    const QRect current = FWindow.geometry();
    QRect restored = current;
    if (SaveLocation == TSaveLocation::IniFile) {
      const platform::TIniFile ini(IniPath());
      restored = QRect(ini.ReadInteger(Key, QStringLiteral("X"), current.x()),
                       ini.ReadInteger(Key, QStringLiteral("Y"), current.y()),
                       ini.ReadInteger(Key, QStringLiteral("W"), current.width()),
                       ini.ReadInteger(Key, QStringLiteral("H"), current.height()));
    } else if (auto key = platform::TRegistryKey::Open(RootKey, Key, true)) {
      const auto data = key->ReadBinary(kPosData);
      if (data && data->size() == 16) {
        const auto* p = reinterpret_cast<const uchar*>(data->constData());
        restored = QRect(qFromLittleEndian<int32_t>(p), qFromLittleEndian<int32_t>(p + 4),
                         qFromLittleEndian<int32_t>(p + 8), qFromLittleEndian<int32_t>(p + 12));
      }
    }
    if (restored != current) FWindow.setGeometry(restored);
  }
  FMayWrite = true;
}

bool TZwPosSave::SavePos() {
  if (!FMayWrite || !FWindow.geometry) return false;
  const QRect r = FWindow.geometry();
  if (SaveLocation == TSaveLocation::IniFile) {
    platform::TIniFile ini(IniPath());
    ini.BeginUpdate();
    const bool stored = ini.WriteInteger(Key, QStringLiteral("X"), r.x()) &&
                        ini.WriteInteger(Key, QStringLiteral("Y"), r.y()) &&
                        ini.WriteInteger(Key, QStringLiteral("W"), r.width()) &&
                        ini.WriteInteger(Key, QStringLiteral("H"), r.height());
    return ini.EndUpdate() && stored;
  }
  auto key = platform::TRegistryKey::Open(RootKey, Key, true);
  if (!key) return false;
  QByteArray data(16, '\0');
  auto* p = reinterpret_cast<uchar*>(data.data());
  qToLittleEndian<int32_t>(r.x(), p);
  qToLittleEndian<int32_t>(r.y(), p + 4);
  qToLittleEndian<int32_t>(r.width(), p + 8);
  qToLittleEndian<int32_t>(r.height(), p + 12);
  return key->WriteBinary(kPosData, data);
}
