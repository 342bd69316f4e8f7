#pragma once
// Libraries and playlists made for the generator tests.
#include <QDir>
#include <QStringList>
#include <QTemporaryDir>
#include <ostream>
#include <random>
#include <vector>

#include "BaseType.h"
#include "M3u.h"

inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace lwtest {

struct TLibraryShape {
  int tracks = 100;
  int artists = 100;        // tracks are spread over this many artists
  uint32_t minMs = 180000;  // durations uniform in [minMs, maxMs]
  uint32_t maxMs = 240000;
  uint64_t seed = 1;
  QString comment;  // every track's comment when set
};

inline TLibraryShape Lib(int tracks, int artists = -1, uint32_t minMs = 180000, uint32_t maxMs = 240000,
                         uint64_t seed = 1) {
  TLibraryShape shape;
  shape.tracks = tracks;
  shape.artists = artists < 0 ? tracks : artists;
  shape.minMs = minMs;
  shape.maxMs = maxMs;
  shape.seed = seed;
  return shape;
}

inline std::vector<TPlaylistEntry> MakeLibrary(const TLibraryShape& shape) {
  std::mt19937_64 rng(shape.seed);
  std::vector<TPlaylistEntry> list;
  list.reserve(size_t(shape.tracks));
  for (int i = 0; i < shape.tracks; ++i) {
    TPlaylistEntry e;
    e.artist = QStringLiteral("Artist %1").arg(i % std::max(1, shape.artists));
    e.title = QStringLiteral("Title %1").arg(i);
    e.filename = QStringLiteral("/music/track%1.mp3").arg(i);
    e.comment = shape.comment;
    e.time = shape.minMs + uint32_t(rng() % (uint64_t(shape.maxMs - shape.minMs) + 1));
    list.push_back(e);
  }
  return list;
}

inline TPlaylistEntry Item(const QString& path, uint32_t ms, const QString& artist = {},
                           const QString& title = {}) {
  TPlaylistEntry e;
  e.filename = path;
  e.time = ms;
  e.artist = artist;
  e.title = title;
  return e;
}

// Writes a playlist of the entries (durations kept in whole seconds).
inline bool WritePlaylist(const QString& path, const std::vector<TPlaylistEntry>& entries) {
  QStringList lines{QString::fromLatin1(kM3uHeader)};
  WriteM3uEntries(lines, std::span<const TPlaylistEntry>(entries));
  return SaveM3uLines(path, lines);
}

// File names of the entry lines of a written playlist.
inline QStringList PlaylistPaths(const QString& path) {
  QStringList paths;
  for (const TPlaylistEntry& e : ReadM3u(path)) paths << e.filename;
  return paths;
}

inline QString BaseName(const QString& path) { return path.section(u'/', -1); }

}  // namespace lwtest
