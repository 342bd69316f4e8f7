#include "RegistryStore.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>
#include <mutex>

#include "IniFile.h"
#include "Shell.h"

namespace platform {
namespace {

std::mutex gMutex;
QString gFolders[2];

QString& Slot(TRegRoot root) { return gFolders[root == TRegRoot::LocalMachine ? 0 : 1]; }

QString RootFolder(TRegRoot root) {
  {
    std::lock_guard lock(gMutex);
    const QString& set = Slot(root);
    if (!set.isEmpty()) return set;
  }
  return root == TRegRoot::LocalMachine ? ApplicationFolder()
                                        : UserConfigFolder() + QStringLiteral("Tenvik/");
}

}  // namespace

QString RegistryFile(TRegRoot root) { return RootFolder(root) + QStringLiteral("registry.ini"); }

void SetRegistryFolder(TRegRoot root, const QString& folder) {
  std::lock_guard lock(gMutex);
  Slot(root) = folder.isEmpty() || folder.endsWith(u'/') ? folder : folder + u'/';
}

std::optional<TRegistryKey> TRegistryKey::Open(TRegRoot root, const QString& keyPath, bool create) {
  if (keyPath.trimmed().isEmpty()) return std::nullopt;
  const QString fileName = RegistryFile(root);
  auto file = std::make_unique<TIniFile>(fileName);
  if (!file->SectionExists(keyPath)) {
    if (!create) return std::nullopt;
    // Like a registry hive, the store's folder comes into being with its first key.
    QDir().mkpath(QFileInfo(fileName).absolutePath());
    if (!file->CreateSection(keyPath)) return std::nullopt;
  }
  return TRegistryKey(std::move(file), keyPath);
}

TRegistryKey::TRegistryKey(std::unique_ptr<TIniFile> file, const QString& path)
    : FFile(std::move(file)), FPath(path) {}
TRegistryKey::TRegistryKey(TRegistryKey&&) noexcept = default;
TRegistryKey& TRegistryKey::operator=(TRegistryKey&&) noexcept = default;
TRegistryKey::~TRegistryKey() = default;

QString TRegistryKey::Path() const { return FPath; }

bool TRegistryKey::ValueExists(const QString& name) const { return FFile->ValueExists(FPath, name); }

QString TRegistryKey::ReadString(const QString& name, const QString& defaultValue) const {
  return FFile->ReadString(FPath, name, defaultValue);
}

int TRegistryKey::ReadInteger(const QString& name, int defaultValue) const {
  return FFile->ReadInteger(FPath, name, defaultValue);
}

std::optional<QByteArray> TRegistryKey::ReadBinary(const QString& name) const {
  if (!ValueExists(name)) return std::nullopt;
  const QString text = ReadString(name);
  if (!text.startsWith(QStringLiteral("hex:"), Qt::CaseInsensitive)) return std::nullopt;
  const QString body = text.mid(4).trimmed();
  QByteArray bytes;
  if (body.isEmpty()) return bytes;
  for (const QString& pair : body.split(u',')) {
    bool ok = false;
    const QString p = pair.trimmed();
    const uint v = p.toUInt(&ok, 16);
    if (!ok || p.size() > 2) return std::nullopt;
    bytes.append(char(v));
  }
  return bytes;
}

bool TRegistryKey::WriteString(const QString& name, const QString& value) {
  return FFile->WriteString(FPath, name, value);
}

bool TRegistryKey::WriteInteger(const QString& name, int value) {
  return FFile->WriteInteger(FPath, name, value);
}

bool TRegistryKey::WriteBinary(const QString& name, const QByteArray& value) {
  QStringList pairs;
  for (char c : value) pairs << QStringLiteral("%1").arg(uint(uint8_t(c)), 2, 16, QLatin1Char('0'));
  return FFile->WriteString(FPath, name, QStringLiteral("hex:") + pairs.join(u','));
}

bool TRegistryKey::DeleteValue(const QString& name) { return FFile->DeleteKey(FPath, name); }

}  // namespace platform
