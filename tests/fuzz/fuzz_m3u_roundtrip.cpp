// Entries made from arbitrary text, written as an M3U file and read back: every
// entry that can be written comes back with its path and its rounded duration, in
// order, and an entry whose path holds a line break is left out, never split.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "FuzzSupport.h"
#include "M3u.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The input as UTF-16 units (lone surrogates and all); unit 0xFFFF ends a field.
  QString text(qsizetype(size / 2), Qt::Uninitialized);
  std::memcpy(text.data(), data, size / 2 * 2);
  const QStringList fields = text.split(QChar(0xFFFF));
  std::vector<TPlaylistEntry> entries;
  for (qsizetype i = 0; i < fields.size(); i += 3) {
    TPlaylistEntry& e = entries.emplace_back();
    // An absolute path, so the reader resolves nothing.
    e.filename = u'/' + fields[i];
    e.artist = i + 1 < fields.size() ? fields[i + 1] : QString();
    e.title = i + 2 < fields.size() ? fields[i + 2] : QString();
    uint32_t t = 0;
    std::memcpy(&t, data, std::min<size_t>(size, 4));
    e.time = t + uint32_t(i) * 7919u;
  }
  std::vector<const TPlaylistEntry*> expected;
  for (const TPlaylistEntry& e : entries) {
    const QString path = TrimBlanks(e.filename);
    if (!path.contains(u'\r') && !path.contains(u'\n')) expected.push_back(&e);
  }

  const QString file = fuzz::Folder("fuzz_m3u_roundtrip") + QStringLiteral("/list.m3u");
  QStringList lines{QString::fromLatin1(kM3uHeader)};
  int traced = 0;
  const int written =
      WriteM3uEntries(lines, std::span<const TPlaylistEntry>(entries), [&](const QString&) { ++traced; });
  if (written != int(expected.size()) || written + traced != int(entries.size())) std::abort();
  if (!SaveM3uLines(file, lines)) std::abort();
  const auto back = ParseM3uLines(ReadM3uLines(file), QStringLiteral("/lists"));
  if (back.size() != expected.size()) std::abort();
  for (size_t i = 0; i < back.size(); ++i) {
    if (back[i].filename != TrimBlanks(expected[i]->filename)) std::abort();
    if (back[i].time != M3uSeconds(expected[i]->time) * 1000) std::abort();
  }
  return 0;
}
