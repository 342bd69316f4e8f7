// The track info reader on a real file that is larger than the head and tail
// it keeps in memory: the input's first half opens the file, its second half
// ends it, with zero bytes between, so reads that reach past the cached parts
// go to the file. Every extension the reader dispatches on is tried.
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
  const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
  const qsizetype half = input.size() / 2;
  const QByteArray bytes = input.left(half) + QByteArray(kGap, '\0') + input.mid(half);
  for (const char* ext : {"mp3", "ogg", "flac", "wma", "ape", "wav"}) {
    const QString path = FuzzFolder() + QStringLiteral("/f.") + QLatin1String(ext);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) std::abort();
    file.close();
    TPlaylistEntry entry;
    char info[256] = {};
    (void)ReadTrackInfo(path, entry, info, rfCustomFields);
    if (entry.filename != path) std::abort();
  }
  return 0;
}
