// The Ogg Vorbis reader on arbitrary bytes, then a save into a copy of them:
// a save that reports success must leave a stream that reads back with the
// fields that were written.
#include <stdlib.h>

#include <QByteArray>
#include <QFile>
#include <QString>
#include <cstdint>
#include <cstdlib>

#include "OggVorbis.h"

namespace {

const QString& FuzzFile() {
  static const QString path = [] {
    char folder[] = "/tmp/fuzz_ogg_XXXXXX";
    if (!mkdtemp(folder)) std::abort();
    return QString::fromLocal8Bit(folder) + QStringLiteral("/f.ogg");
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
  TOggVorbis ogg;
  const bool recognised = ogg.ReadFromMemory(bytes);
  (void)ogg.Valid();
  (void)ogg.Duration();
  (void)ogg.BitRate();
  if (!recognised) return 0;

  QFile file(FuzzFile());
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
    std::abort();
  file.close();
  ogg.SetTitle(QStringLiteral("fuzz title"));
  ogg.SetGenre(QString());
  if (ogg.SaveTag(FuzzFile())) {
    TOggVorbis again;
    if (!again.ReadFromFile(FuzzFile())) std::abort();
    if (again.Title() != QStringLiteral("fuzz title") || !again.Genre().isEmpty()) std::abort();
    if (again.SampleRate() != ogg.SampleRate() || again.ChannelModeID() != ogg.ChannelModeID()) std::abort();
  }
  return 0;
}
