// The tag save paths on a file in a temporary folder: the input (its first
// byte chooses the format) becomes the file, the track info writer stores a
// title and custom fields into it. A write that reports success must leave a
// file that reads back with what was written, and the audio where the
// format keeps it (the bytes between the tags) unchanged; a write that
// reports failure must leave the file byte for byte as it was.
#include <stdlib.h>

#include <QByteArray>
#include <QFile>
#include <QString>
#include <cstdint>
#include <cstdlib>

#include "APETag.h"
#include "BaseType.h"
#include "FLACfile.h"
#include "ID3v2.h"
#include "TagFile.h"
#include "TrackInfo.h"

namespace {

const QString& FuzzFolder() {
  static const QString path = [] {
    char folder[] = "/tmp/fuzz_tag_save_XXXXXX";
    if (!mkdtemp(folder)) std::abort();
    return QString::fromLocal8Bit(folder);
  }();
  return path;
}

QByteArray ReadAll(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) std::abort();
  return f.readAll();
}

// Where the audio of an ID3 file lies: after the ID3v2 tag, before the APEv2 tag and the blocks behind it.
bool AudioRange(const QByteArray& file, int64_t& from, int64_t& to) {
  tagio::TMemorySource source(file);
  TTagInfo info;
  if (!TID3v2::ReadTagInfo(source, info, false)) return false;
  from = info.Exists ? info.Size : 0;
  TApePlacement placement;
  if (!TAPETag::Locate(source, placement)) return false;
  to = placement.tagStart;
  return from <= to;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const char* const exts[] = {"mp3", "ogg", "flac", "wma", "ape", "wav"};
  const char* ext = exts[data[0] % 6];
  const QByteArray bytes(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
  const QString path = FuzzFolder() + QStringLiteral("/f.") + QLatin1String(ext);
  {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) std::abort();
  }
  TPlaylistEntry before;
  ReadTrackInfo(path, before, nullptr, rfCustomFields);

  TPlaylistEntry e;
  e.hastag = true;
  e.title = QStringLiteral("fuzz title");
  e.CueIn = 1234;
  e.Language = QStringLiteral("fuzz");
  TTrackWriteOptions options;
  options.fields = data[0] & 0x80 ? uint32_t(tfTitle | tfCueIn | tfLanguage) : uint32_t(tfCueIn);
  TTrackWriteReport report;
  const bool ok = WriteTrackInfo(path, e, wfCustomFields, options, &report);
  const QByteArray after = ReadAll(path);
  if (!ok) {
    if (after != bytes) std::abort();  // a failed write changes nothing
    return 0;
  }
  TPlaylistEntry back;
  const bool standard = ReadTrackInfo(path, back, nullptr, rfCustomFields);
  if (back.CueIn != 1234) std::abort();
  if ((options.fields & tfLanguage) && back.Language != QStringLiteral("fuzz")) std::abort();
  const QByteArray kind(ext);
  if ((options.fields & tfTitle) && standard && (kind == "mp3" || kind == "flac" || kind == "ogg" || kind == "ape") &&
      back.title != QStringLiteral("fuzz title"))
    std::abort();
  if (kind == "mp3") {
    int64_t from0 = 0, to0 = 0, from1 = 0, to1 = 0;
    if (AudioRange(bytes, from0, to0) && AudioRange(after, from1, to1) &&
        bytes.mid(from0, to0 - from0) != after.mid(from1, to1 - from1))
      std::abort();
  }
  if (kind == "flac") {
    TFLACfile old, now;
    old.ReadFromMemory(bytes);
    now.ReadFromMemory(after);
    if (old.IsValid() && (!now.IsValid() || now.Samples() != old.Samples() || now.SampleRate() != old.SampleRate()))
      std::abort();
  }
  if (kind == "wav" && !after.startsWith(bytes.left(bytes.size() - 160))) {
    // Only the end of the file (an APEv2 tag, an ID3v1 block) may change.
    TApePlacement placement;
    tagio::TMemorySource source(bytes);
    if (TAPETag::Locate(source, placement) && !after.startsWith(bytes.left(placement.tagStart))) std::abort();
  }
  return 0;
}
