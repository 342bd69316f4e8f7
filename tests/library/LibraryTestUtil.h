#pragma once
// Small helpers shared by the library file and playlist tests.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <ostream>
#include <vector>

#include "BaseType.h"

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

inline void PrintTo(const TPlaylistEntry& e, std::ostream* os) {
  *os << "{title=" << e.title.toStdString() << " artist=" << e.artist.toStdString()
      << " album=" << e.album.toStdString() << " year=" << e.year.toStdString()
      << " comment=" << e.comment.toStdString() << " genre=" << e.genre.toStdString()
      << " filename=" << e.filename.toStdString() << " time=" << e.time << " size=" << e.size
      << " bitrate=" << e.bitrate << " DateAdded=" << e.DateAdded.toStdString()
      << " BPM=" << e.BPM.toStdString() << " Rating=" << e.Rating << " Language=" << e.Language.toStdString()
      << " Gender=" << e.Gender << " PlayCount=" << e.PlayCount << "}";
}

inline QByteArray ReadBytes(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return f.readAll();
}

inline bool WriteBytes(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// An entry with every field the library file keeps, made distinct by n.
inline TPlaylistEntry SampleEntry(int n) {
  TPlaylistEntry e;
  e.title = QStringLiteral("Song %1 – Ünïcode").arg(n);
  e.artist = QStringLiteral("Artist %1").arg(n % 7);
  e.album = QStringLiteral("Альбом %1").arg(n % 5);
  e.year = QString::number(1970 + n % 50);
  e.comment = n % 3 ? QStringLiteral("Rock") : QString();
  e.genre = QStringLiteral("Pop");
  e.filename = QStringLiteral("/music/Artist %1/%2 - Song.mp3").arg(n % 7).arg(n);
  e.time = uint32_t(180000 + n * 17);
  e.size = int64_t(4000000) + n;
  e.bitrate = 320;
  e.DateAdded = QStringLiteral("2024-05-12 14:33:%1").arg(n % 60, 2, 10, QLatin1Char('0'));
  e.BPM = QString::number(100 + n % 40);
  e.Rating = n % 11;
  e.Language = QStringLiteral("en");
  e.Gender = n % 4;
  e.PlayCount = n;
  return e;
}
