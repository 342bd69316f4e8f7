// Binary values of the registry stand-in: arbitrary text as a stored value must read
// as bytes or as nothing, and arbitrary bytes written must read back unchanged.
#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "FuzzSupport.h"
#include "RegistryStore.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool once = [] {
    platform::SetRegistryFolder(platform::TRegRoot::CurrentUser, fuzz::Folder("fuzz_registry_binary"));
    return true;
  }();
  (void)once;
  const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
  auto key =
      platform::TRegistryKey::Open(platform::TRegRoot::CurrentUser, QStringLiteral("Software\\Fuzz"), true);
  if (!key) std::abort();
  // The input as the stored text of a value (as another program may have left it).
  const QString stored = QString::fromLatin1(bytes);
  if (key->WriteString(QStringLiteral("Text"), stored)) {
    const auto value = key->ReadBinary(QStringLiteral("Text"));
    if (value && value->size() > stored.size()) std::abort();
  }
  if (!key->WriteBinary(QStringLiteral("Bytes"), bytes)) std::abort();
  const auto back = key->ReadBinary(QStringLiteral("Bytes"));
  if (!back || *back != bytes) std::abort();
  return 0;
}
