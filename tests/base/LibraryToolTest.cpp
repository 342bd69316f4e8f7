// airvane-library end to end on a generated tree of mixed formats, with
// mutagen reading the tags and ffprobe the durations as oracles.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include "BaseFixtures.h"
#include "M3u.h"
#include "ScanFixtures.h"

using namespace scantest;

namespace {

QString Tool() { return basetest::BuiltProgramDir() + "/airvane-library"; }

std::vector<QJsonObject> JsonLines(const QString& out) {
  std::vector<QJsonObject> lines;
  for (const QString& l : out.split('\n', Qt::SkipEmptyParts)) lines.push_back(QJsonDocument::fromJson(l.toUtf8()).object());
  return lines;
}

// What mutagen reads from each file: path -> {artist, title, album, date, genre}.
QJsonObject MutagenTags(const QStringList& files) {
  const char* script =
      "import sys, json, mutagen\n"
      "out = {}\n"
      "for p in sys.argv[1:]:\n"
      "    f = mutagen.File(p, easy=True)\n"
      "    t = {}\n"
      "    if f is not None and f.tags is not None:\n"
      "        for k in ('artist', 'title', 'album', 'date', 'genre'):\n"
      "            if k in f.tags: t[k] = f.tags[k][0]\n"
      "    out[p] = t\n"
      "print(json.dumps(out))\n";
  const TRun r = scantest::Run("/usr/bin/python3", QStringList{"-c", script} + files);
  return QJsonDocument::fromJson(r.out.toUtf8()).object();
}

class LibraryToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(FDir.isValid());
    ASSERT_TRUE(QFile::exists(Tool())) << Tool().toStdString();
  }
  QString P(const QString& r) const { return FDir.path() + "/" + r; }
  QTemporaryDir FDir;
};

}  // namespace

TEST_F(LibraryToolTest, ScanAgreesWithMutagenAndFfprobeThenMaintenanceExportAndStats) {
  if (!HaveFfmpeg() || !HaveMutagen()) GTEST_SKIP() << "ffmpeg or mutagen is missing";
  const struct {
    const char* name;
    double seconds;
    QStringList tags;
  } files[] = {
      {"tree/Кино/Группа крови.mp3", 1.2, {"artist=Кино", "title=Группа крови", "album=Группа крови", "date=1988"}},
      {"tree/rock/odd 'name' & [1].flac", 2.0, {"artist=AC/DC", "title=T.N.T.", "genre=Rock"}},
      {"tree/rock/deep/x/Vorbis Song.ogg", 1.5, {"artist=Ogg Artist", "title=Ogg Title"}},
      {"tree/Untagged Band - Untagged Song.wav", 0.8, {}},
      {"tree/video/clip.avi", 1.0, {}},
  };
  QStringList audio;
  for (const auto& f : files) {
    ASSERT_TRUE(MakeMedia(P(f.name), f.seconds)) << f.name;
    if (!f.tags.isEmpty()) {
      ASSERT_TRUE(TagWithMutagen(P(f.name), f.tags)) << f.name;
    }
    if (!QString(f.name).endsWith(".avi")) audio << P(f.name);
  }
  ASSERT_TRUE(WriteBytes(P("tree/notes.txt"), "not media"));
  ASSERT_TRUE(WriteBytes(P("tree/cover.jpg"), "not media"));
  ASSERT_TRUE(WriteBytes(P("tree/partial.mp"), "not media"));
  ASSERT_EQ(::symlink("..", QFile::encodeName(P("tree/rock/deep/up")).constData()), 0);
  const QByteArray bad = QFile::encodeName(P("tree")) + "/bad\xff.mp3";
  FILE* raw = std::fopen(bad.constData(), "w");
  ASSERT_NE(raw, nullptr);
  std::fclose(raw);

  // Audio only, durations counted; the name that is not UTF-8 makes it exit 1.
  const QString lib = P("lib.xml");
  TRun r = scantest::Run(Tool(), {"scan", P("tree"), "-o", lib, "--count-time"});
  ASSERT_EQ(r.code, 1) << r.err.toStdString();
  EXPECT_TRUE(r.err.contains("not valid UTF-8")) << r.err.toStdString();
  std::vector<QJsonObject> added = JsonLines(r.out);
  ASSERT_EQ(added.size(), 4u) << r.out.toStdString();
  const QJsonObject oracle = MutagenTags(audio);
  std::map<QString, QJsonObject> byName;
  for (const QJsonObject& e : added) byName[e["filename"].toString()] = e;
  for (const QString& f : audio) {
    ASSERT_TRUE(byName.count(f)) << f.toStdString();
    const QJsonObject e = byName[f], t = oracle[f].toObject();
    if (t.isEmpty()) {  // names from the file name
      EXPECT_EQ(e["artist"].toString(), "Untagged Band");
      EXPECT_EQ(e["title"].toString(), "Untagged Song");
    } else {
      EXPECT_EQ(e["artist"].toString(), t["artist"].toString()) << f.toStdString();
      EXPECT_EQ(e["title"].toString(), t["title"].toString()) << f.toStdString();
      EXPECT_EQ(e["album"].toString(), t["album"].toString()) << f.toStdString();
      EXPECT_EQ(e["year"].toString(), t["date"].toString()) << f.toStdString();
      EXPECT_EQ(e["genre"].toString(), t["genre"].toString()) << f.toStdString();
    }
    EXPECT_NEAR(e["duration"].toDouble(), ProbeMs(f), 50) << f.toStdString();
    EXPECT_EQ(e["filesize"].toInteger(), QFileInfo(f).size());
  }

  // Again with video and only new files: just the clip joins.
  r = scantest::Run(Tool(), {"scan", P("tree"), "-o", lib, "--video", "--audio", "--only-new"});
  ASSERT_EQ(r.code, 1);
  added = JsonLines(r.out);
  ASSERT_EQ(added.size(), 1u) << r.out.toStdString();
  EXPECT_EQ(added[0]["filename"].toString(), P("tree/video/clip.avi"));
  EXPECT_EQ(added[0]["duration"].toInt(), 0);  // not counted this time

  // A third scan without --only-new: four duplicates.
  ASSERT_EQ(scantest::Run(Tool(), {"scan", P("tree/rock"), P("tree/Кино"), "-o", lib}).code, 0);
  r = scantest::Run(Tool(), {"dupes", lib});
  EXPECT_EQ(JsonLines(r.out).size(), 3u) << r.out.toStdString();
  ASSERT_EQ(scantest::Run(Tool(), {"dupes", lib, "--remove"}).code, 0);
  EXPECT_EQ(JsonLines(scantest::Run(Tool(), {"dupes", lib}).out).size(), 0u);

  // A file gone: listed, then removed.
  ASSERT_TRUE(QFile::remove(P("tree/rock/odd 'name' & [1].flac")));
  r = scantest::Run(Tool(), {"missing", lib});
  ASSERT_EQ(JsonLines(r.out).size(), 1u) << r.out.toStdString();
  EXPECT_EQ(JsonLines(r.out)[0]["filename"].toString(), P("tree/rock/odd 'name' & [1].flac"));
  ASSERT_EQ(scantest::Run(Tool(), {"missing", lib, "--remove"}).code, 0);

  // Tags changed on disk: update reads them, the duration stays.
  ASSERT_TRUE(TagWithMutagen(P("tree/Кино/Группа крови.mp3"), {"title=Звезда по имени Солнце"}));
  r = scantest::Run(Tool(), {"update", lib});
  ASSERT_EQ(r.code, 0) << r.err.toStdString();
  added = JsonLines(r.out);
  ASSERT_EQ(added.size(), 1u) << r.out.toStdString();
  EXPECT_EQ(added[0]["title"].toString(), "Звезда по имени Солнце");
  EXPECT_NEAR(added[0]["duration"].toDouble(), ProbeMs(P("tree/Кино/Группа крови.mp3")), 50);

  // Export with a filter, case aside, Cyrillic too.
  const QString m3u = P("out/list.m3u");
  ASSERT_TRUE(QDir().mkpath(P("out")));
  ASSERT_EQ(scantest::Run(Tool(), {"export", lib, "-o", m3u, "--filter", "artist=кино"}).code, 0);
  const QStringList lines = ReadM3uLines(m3u);
  ASSERT_EQ(lines.size(), 3) << lines.join('|').toStdString();
  EXPECT_EQ(lines[1], "#EXTINF:1,Кино - Звезда по имени Солнце");
  EXPECT_EQ(lines[2], P("tree/Кино/Группа крови.mp3"));

  r = scantest::Run(Tool(), {"stats", lib});
  ASSERT_EQ(r.code, 0);
  const QJsonObject stats = JsonLines(r.out).at(0);
  EXPECT_EQ(stats["tracks"].toInt(), 4);
  EXPECT_EQ(stats["unknownDurations"].toInt(), 1);  // the clip
  EXPECT_TRUE(stats["durationText"].toString().endsWith("+"));
}

TEST_F(LibraryToolTest, BadArgumentsAndUnreadableLibrariesGiveExitTwoAndOneLine) {
  ASSERT_TRUE(QDir().mkpath(P("folder.xml")));
  ASSERT_TRUE(WriteBytes(P("lib.xml"), "<TracksList/>"));
  ASSERT_TRUE(WriteBytes(P("notes.txt"), "keep me"));
  const struct {
    QStringList args;
    const char* says;
  } cases[] = {
      {{}, "no command"},
      {{"frobnicate"}, "unknown command"},
      {{"stats"}, "exactly one LIBRARY"},
      {{"stats", P("lib.xml"), P("lib.xml")}, "exactly one LIBRARY"},
      {{"scan", P(".")}, "needs -o"},
      {{"scan", "-o", P("new.xml")}, "at least one folder"},
      {{"scan", P("nowhere"), "-o", P("new.xml")}, "is not a folder"},
      {{"scan", P("."), "-o", P("notes.txt")}, "must be an .xml"},
      {{"export", P("lib.xml"), "-o", P("x.m3u"), "--filter", "colour=red"}, "unknown filter"},
      {{"stats", P("lib.xml"), "--remove"}, "--remove belongs"},
      {{"missing", P("lib.xml"), "-o", P("x")}, "-o belongs"},
      {{"stats", P("none.xml")}, "no library"},
      {{"stats", P("folder.xml")}, "is not a file"},
      {{"stats", P("notes.txt")}, "is not a library"},
  };
  for (const auto& c : cases) {
    const TRun r = scantest::Run(Tool(), c.args);
    EXPECT_EQ(r.code, 2) << c.args.join(' ').toStdString();
    EXPECT_TRUE(r.err.contains(c.says)) << r.err.toStdString();
    EXPECT_TRUE(r.err.startsWith("airvane-library: ")) << r.err.toStdString();
    EXPECT_EQ(r.err.count('\n'), 1) << r.err.toStdString();
    EXPECT_TRUE(r.out.isEmpty());
  }
  QFile notes(P("notes.txt"));
  ASSERT_TRUE(notes.open(QIODevice::ReadOnly));
  EXPECT_EQ(notes.readAll(), "keep me");
  EXPECT_FALSE(QFile::exists(P("new.xml")));
}
