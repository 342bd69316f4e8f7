#pragma once
// A temporary installation and data folder for the window and the program.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <ostream>

#include "BaseFunc.h"
#include "PrivateInstance.h"

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace basetest {

inline QString BuiltProgramDir() {
  const QString env = qEnvironmentVariable("AIRVANE_PROGRAM_DIR");
  return env.isEmpty() ? QStringLiteral(BASE_PROGRAM_DIR) : env;
}
inline QString DistDir() { return QStringLiteral(BASE_SOURCE_DIR) + QStringLiteral("/dist"); }

using airvane::test::CopyTree;

// A library of n tracks: artists alternate between Latin and Cyrillic names,
// every seventh track has no known duration.
inline std::vector<TPlaylistEntry> MakeTracks(int n) {
  const char* artists[] = {"ABBA", "Белый", "Queen", "Кино", "Eagles"};
  std::vector<TPlaylistEntry> lib;
  for (int i = 0; i < n; ++i) {
    TPlaylistEntry e;
    e.artist = QString::fromUtf8(artists[i % 5]);
    e.title = QStringLiteral("Song %1").arg(i, 4, 10, QLatin1Char('0'));
    e.album = QStringLiteral("Album %1").arg(i % 9);
    e.filename = QStringLiteral("/music/%1/%2.mp3").arg(e.artist, e.title);
    e.time = i % 7 == 0 ? 0 : uint32_t(60000 + i * 1000);
    e.size = 1000 + i;
    lib.push_back(e);
  }
  return lib;
}

inline bool WriteTracks(const QString& path, int n) {
  const std::vector<TPlaylistEntry> lib = MakeTracks(n);
  return WriteLibraryFile(path, std::span<const TPlaylistEntry>(lib));
}

}  // namespace basetest
