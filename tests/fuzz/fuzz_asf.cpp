// The WMA (ASF) reader on arbitrary bytes, then a save into a copy of them: a
// save that reports success must leave a header that reads back with the
// texts that were written.
#include <stdlib.h>

#include <QByteArray>
#include <QFile>
#include <QString>
#include <cstdint>
#include <cstdlib>

#include "WMAfile.h"

namespace {

const QString& FuzzFile() {
  static const QString path = [] {
    char folder[] = "/tmp/fuzz_asf_XXXXXX";
    if (!mkdtemp(folder)) std::abort();
    return QString::fromLocal8Bit(folder) + QStringLiteral("/f.wma");
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
  TWMA wma;
  if (!wma.LoadFromMemory(bytes) || !wma.Valid()) std::abort();  // memory reads cannot fail
  if (bytes.size() < 30) return 0;

  QFile file(FuzzFile());
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
    std::abort();
  file.close();
  wma.SetTitle(QStringLiteral("fuzz title"));
  wma.SetAlbum(QStringLiteral("fuzz album"));
  if (wma.SaveToFile(FuzzFile())) {
    QFile saved(FuzzFile());
    if (!saved.open(QIODevice::ReadOnly)) std::abort();
    const QByteArray after = saved.readAll();
    TWMA again;
    if (!again.LoadFromMemory(after)) std::abort();
    // Not ASF: left as it was. ASF: both texts read back.
    if (after == bytes) return 0;
    if (again.Title() != QStringLiteral("fuzz title") || again.Album() != QStringLiteral("fuzz album"))
      std::abort();
  }
  return 0;
}
