#pragma once
// The registry stand-in: an INI-file store per root. The local-machine root is
// "registry.ini" in the program folder, the current-user root "registry.ini" in
// the per-user config folder + "Tenvik/". A key path ("Software\Airvane") is a
// section name, a value name is a key; like registry paths they are
// case-insensitive.
#include <QByteArray>
#include <QString>
#include <memory>
#include <optional>

namespace platform {

enum class TRegRoot {
  LocalMachine,
  CurrentUser,
};

// The store file of a root.
QString RegistryFile(TRegRoot root);
// Points a root at another folder (tests); an empty folder restores the default.
void SetRegistryFolder(TRegRoot root, const QString& folder);

class TIniFile;

class TRegistryKey {
 public:
  // Opens keyPath under root. With create, a missing key is created (which fails
  // when the store cannot be written); without, a missing key gives nullopt.
  static std::optional<TRegistryKey> Open(TRegRoot root, const QString& keyPath, bool create);

  TRegistryKey(TRegistryKey&&) noexcept;
  TRegistryKey& operator=(TRegistryKey&&) noexcept;
  ~TRegistryKey();

  QString Path() const;
  bool ValueExists(const QString& name) const;
  QString ReadString(const QString& name, const QString& defaultValue = {}) const;
  int ReadInteger(const QString& name, int defaultValue) const;
  // Binary values are stored as "hex:" followed by comma-separated byte pairs;
  // nullopt when the value is missing or not in that form.
  std::optional<QByteArray> ReadBinary(const QString& name) const;
  bool WriteString(const QString& name, const QString& value);
  bool WriteInteger(const QString& name, int value);
  bool WriteBinary(const QString& name, const QByteArray& value);
  bool DeleteValue(const QString& name);

 private:
  TRegistryKey(std::unique_ptr<TIniFile> file, const QString& path);
  std::unique_ptr<TIniFile> FFile;
  QString FPath;
};

}  // namespace platform
