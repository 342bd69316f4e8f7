// Library files and playlists as read by parsers nobody here wrote: Python's
// ElementTree for the XML, Python's UTF-16 codec for the playlists.
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include "BaseFunc.h"
#include "LibraryTestUtil.h"
#include "M3u.h"

namespace {

const char kPython[] = "/usr/bin/python3";

// Runs a Python script on the file; its standard output as JSON.
QJsonDocument RunPython(const char* script, const QString& file) {
  QProcess p;
  p.start(kPython, {"-c", script, file});
  if (!p.waitForFinished(30000) || p.exitCode() != 0) {
    ADD_FAILURE() << p.readAllStandardError().toStdString();
    return {};
  }
  return QJsonDocument::fromJson(p.readAllStandardOutput());
}

TEST(LibraryOracle, ElementTreeReadsTheWrittenLibrary) {
  if (!QFileInfo::exists(kPython)) GTEST_SKIP() << "no python3";
  std::vector<TPlaylistEntry> entries;
  for (int i = 0; i < 20; ++i) entries.push_back(SampleEntry(i));
  entries[1].title = QStringLiteral("Tom & Jerry's \"<Best>\" \t tab");
  entries[2].artist = QStringLiteral("Кино ☃ 日本語 ünï");
  entries[3].size = 5000000000LL;
  entries[4].bitrate = -1;
  entries[5].time = 4294967295u;
  QTemporaryDir dir;
  const QString path = dir.filePath("Base.xml");
  ASSERT_TRUE(WriteLibraryFile(path, entries));
  const char* script =
      "import json, sys, xml.etree.ElementTree as ET\n"
      "root = ET.parse(sys.argv[1]).getroot()\n"
      "assert root.tag == '{tracks}TracksList', root.tag\n"
      "version = root.find('{tracks}Version').get('version')\n"
      "tracks = [[list(t.attrib.keys()), list(t.attrib.values())] for t in root.iter('{tracks}Track')]\n"
      "print(json.dumps({'version': version, 'tracks': tracks}))\n";
  const QJsonObject doc = RunPython(script, path).object();
  EXPECT_EQ(doc["version"].toString(), "1");
  const QJsonArray tracks = doc["tracks"].toArray();
  ASSERT_EQ(tracks.size(), qsizetype(entries.size()));
  const QStringList names{"title",    "artist",   "album",    "year",     "comment",   "genre",
                          "filename", "duration", "filesize", "bitrate",  "DateAdded", "BPM",
                          "Rating",   "Language", "Gender",   "PlayCount"};
  for (size_t i = 0; i < entries.size(); ++i) {
    const TPlaylistEntry& e = entries[i];
    // ElementTree turns the literal TAB into a blank, as our reader does.
    QString title = e.title;
    title.replace(u'\t', u' ');
    const QStringList expected{title,
                               e.artist,
                               e.album,
                               e.year,
                               e.comment,
                               e.genre,
                               e.filename,
                               QString::number(e.time),
                               QString::number(e.size),
                               QString::number(e.bitrate),
                               e.DateAdded,
                               e.BPM,
                               QString::number(e.Rating),
                               e.Language,
                               QString::number(e.Gender),
                               QString::number(e.PlayCount)};
    const QJsonArray pair = tracks[qsizetype(i)].toArray();
    QStringList gotNames, gotValues;
    for (const auto& v : pair[0].toArray()) gotNames << v.toString();
    for (const auto& v : pair[1].toArray()) gotValues << v.toString();
    EXPECT_EQ(gotNames, names) << i;
    EXPECT_EQ(gotValues, expected) << i;
  }
}

TEST(LibraryOracle, PythonDecodesTheWrittenPlaylist) {
  if (!QFileInfo::exists(kPython)) GTEST_SKIP() << "no python3";
  QTemporaryDir dir;
  const QString path = dir.filePath("out.m3u");
  TPlaylistEntry e;
  e.artist = QStringLiteral("Кино");
  e.title = QStringLiteral("Звезда по имени Солнце");
  e.filename = QStringLiteral("/music/Кино/zvezda.mp3");
  e.time = 225500;
  ASSERT_TRUE(SavePlaylist(path, std::vector<TPlaylistEntry>{e}));
  const char* script =
      "import json, sys\n"
      "raw = open(sys.argv[1], 'rb').read()\n"
      "assert raw[:2] == b'\\xff\\xfe'\n"
      "text = raw[2:].decode('utf-16-le')\n"
      "assert text.endswith('\\r\\n')\n"
      "print(json.dumps(text[:-2].split('\\r\\n')))\n";
  const QJsonArray lines = RunPython(script, path).array();
  QStringList got;
  for (const auto& v : lines) got << v.toString();
  EXPECT_EQ(got, (QStringList{"#EXTM3U", QStringLiteral("#EXTINF:226,Кино - Звезда по имени Солнце"),
                              QStringLiteral("/music/Кино/zvezda.mp3")}));
}

}  // namespace
