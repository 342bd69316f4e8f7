// The FLAC reader on arbitrary bytes, then a save into a copy of them: a save
// that reports success must leave metadata that reads back valid, with the
// fields that were written and the stream information unchanged.
#include <stdlib.h>

#include <QByteArray>
#include <QFile>
#include <QString>
#include <cstdint>
#include <cstdlib>

#include "FLACfile.h"

namespace {

const QString& FuzzFile() {
  static const QString path = [] {
    char folder[] = "/tmp/fuzz_flac_XXXXXX";
    if (!mkdtemp(folder)) std::abort();
    return QString::fromLocal8Bit(folder) + QStringLiteral("/f.flac");
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
  TFLACfile flac;
  if (!flac.ReadFromMemory(bytes)) std::abort();  // memory reads cannot fail
  (void)flac.GetDuration();
  if (!flac.IsValid()) return 0;

  QFile file(FuzzFile());
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
    std::abort();
  file.close();
  flac.SetTitle(QStringLiteral("fuzz title"));
  flac.SetGenre(QString());
  if (flac.SaveToFile(FuzzFile())) {
    TFLACfile again;
    if (!again.ReadFromFile(FuzzFile()) || !again.IsValid()) std::abort();
    if (again.Title() != QStringLiteral("fuzz title") || !again.Genre().isEmpty()) std::abort();
    if (again.Samples() != flac.Samples() || again.SampleRate() != flac.SampleRate()) std::abort();
  }
  return 0;
}
