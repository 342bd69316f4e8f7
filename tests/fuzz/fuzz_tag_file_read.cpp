// The track info reader on a real file that is larger than the head and tail
// it keeps in memory: the input's first half opens the file, its second half
// ends it, with zero bytes between, so reads that reach past the cached parts
// go to the file. The first byte chooses the extension the reader dispatches on.
#include <stdlib.h>

#include <QByteArray>
#include <QFile>
#include <QString>
#include <cstdint>
#include <cstdlib>

#include "BaseType.h"
#include "TrackInfo.h"

namespace {

const QString& FuzzFolder() {
  static const QString path = [] {
    char folder[] = "/tmp/fuzz_tag_file_read_XXXXXX";
    if (!mkdtemp(folder)) std::abort();
    return QString::fromLocal8Bit(folder);
  }();
  return path;
}

constexpr qsizetype kGap = 40000;  // more than the head and tail caches together

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const char* const exts[] = {"mp3", "ogg", "flac", "wma", "ape", "wav", "in"};
  const char* ext = exts[data[0] % 7];
  const QByteArray input(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
  const qsizetype half = input.size() / 2;
  const QByteArray bytes = input.left(half) + QByteArray(kGap, '\0') + input.mid(half);
  const QString path = FuzzFolder() + (QByteArray(ext) == "in" ? QStringLiteral("/line.in")
                                                                 : QStringLiteral("/f.") + QLatin1String(ext));
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) std::abort();
  file.close();
  TPlaylistEntry entry;
  char info[256] = {};
  (void)ReadTrackInfo(path, entry, data[0] & 0x80 ? info : nullptr, rfCustomFields);
  if (entry.filename != path) std::abort();
  return 0;
}
