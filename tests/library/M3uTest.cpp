#include <gtest/gtest.h>

#include <QDir>

#include "CodePage.h"
#include "LibraryTestUtil.h"
#include "M3u.h"
#include "MediaFixtures.h"
#include "TrackInfo.h"

namespace {

QByteArray Utf16Le(const QString& text) {
  QByteArray bytes("\xFF\xFE");
  for (QChar c : text) {
    bytes.append(char(c.unicode() & 0xFF));
    bytes.append(char(c.unicode() >> 8));
  }
  return bytes;
}

TPlaylistEntry Track(const QString& artist, const QString& title, const QString& file, uint32_t time) {
  TPlaylistEntry e;
  e.artist = artist;
  e.title = title;
  e.filename = file;
  e.time = time;
  return e;
}

TEST(M3uWriting, SecondsRoundHalvesToEven) {
  const std::pair<uint32_t, uint32_t> cases[] = {
      {0, 0},
      {499, 0},
      {500, 0},
      {501, 1},
      {1500, 2},
      {2500, 2},
      {3500, 4},
      {215499, 215},
      {215500, 216},
      {999, 1},
      {4294967295u, 4294967u},
  };
  for (auto [ms, seconds] : cases) EXPECT_EQ(M3uSeconds(ms), seconds) << ms;
}

TEST(M3uWriting, LineBreaksInsideTagTextsKeepEntriesInStep) {
  const TPlaylistEntry entries[] = {Track("A\r\nB", "One\nTwo", "/m/1.mp3", 61000),
                                    Track("C", "D", "/m/2.mp3", 2000)};
  QStringList lines;
  WriteM3uEntries(lines, std::span<const TPlaylistEntry>(entries));
  EXPECT_EQ(lines, QStringList({"#EXTINF:61,A  B - One Two", "/m/1.mp3", "#EXTINF:2,C - D", "/m/2.mp3"}));
  const auto back = ParseM3uLines(lines, "/m");
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[1].filename, "/m/2.mp3");
}

// A file name holding a line break cannot be one path line: the entry is left out
// with a trace line naming it, and the entries around it stay whole, in the
// generator's lines and in the library's export file alike.
TEST(M3uWriting, AnEntryWhoseFileNameHoldsALineBreakIsLeftOutAndTraced) {
  const TPlaylistEntry entries[] = {
      Track("A", "One", "/m/1.mp3", 1000), Track("B", "Two", "/m/evil\n#EXTINF:9,X - Y\n/m/x.mp3", 2000),
      Track("C", "Three", "/m/cr\rname.mp3", 3000), Track("D", "Four", "/m/4.mp3", 4000)};
  QStringList trace;
  const TM3uTrace sink = [&](const QString& line) { trace << line; };
  QStringList lines;
  EXPECT_EQ(WriteM3uEntries(lines, std::span<const TPlaylistEntry>(entries), sink), 2);
  EXPECT_EQ(lines, QStringList({"#EXTINF:1,A - One", "/m/1.mp3", "#EXTINF:4,D - Four", "/m/4.mp3"}));
  ASSERT_EQ(trace.size(), 2);
  EXPECT_TRUE(trace[0].contains("/m/evil\\n#EXTINF:9,X - Y\\n/m/x.mp3")) << trace[0].toStdString();
  EXPECT_TRUE(trace[1].contains("/m/cr\\rname.mp3")) << trace[1].toStdString();

  QTemporaryDir dir;
  const QString file = dir.filePath("DBTemp.m3u");
  trace.clear();
  ASSERT_TRUE(SavePlaylist(file, std::span<const TPlaylistEntry>(entries), nullptr, sink));
  EXPECT_EQ(trace.size(), 2);
  const auto back = ParseM3uLines(ReadM3uLines(file), dir.path());
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[0].filename, "/m/1.mp3");
  EXPECT_EQ(back[1].filename, "/m/4.mp3");
  EXPECT_EQ(back[1].time, 4000u);
}

TEST(M3uWriting, DisplayTexts) {
  struct TCase {
    const char* name;
    TPlaylistEntry entry;
    QString generator;
    QString exported;
  };
  const TCase cases[] = {
      {"artist and title", Track("Abba", "Waterloo", "/m/x.mp3", 0), "Abba - Waterloo", "Abba - Waterloo"},
      {"trimmed", Track(" \tAbba ", "Waterloo\r\n", "/m/x.mp3", 0), "Abba - Waterloo", "Abba - Waterloo"},
      {"title only", Track("", "Waterloo", "/m/x.mp3", 0), " - Waterloo", " - Waterloo"},
      {"artist only", Track("Abba", "", "/m/x.mp3", 0), "Abba - ", "Abba - "},
      {"neither", Track("", " ", "C:\\Music\\intro.mp3", 0), "intro", " - "},
      {"neither, Linux path", Track("", "", "/music/intro.mp3", 0), "intro", " - "},
      {"neither, stream", Track("", "", "http://radio.example/live", 0), "http://radio.example/live", " - "},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(GeneratorDisplayText(c.entry), c.generator);
    EXPECT_EQ(ExportDisplayText(c.entry), c.exported);
  }
}

TEST(M3uWriting, GeneratorLines) {
  QStringList lines{"#EXTM3U"};
  const std::vector<TPlaylistEntry> entries{Track("Abba", "Waterloo", " /m/Abba - Waterloo.mp3 ", 215499),
                                            Track("", "", "C:\\Music\\intro.mp3", 0)};
  WriteM3uEntries(lines, entries);
  const QStringList expected{"#EXTM3U", "#EXTINF:215,Abba - Waterloo", "/m/Abba - Waterloo.mp3",
                             "#EXTINF:0,intro", "C:\\Music\\intro.mp3"};
  EXPECT_EQ(lines, expected);
  std::vector<const TPlaylistEntry*> pointers{&entries[1]};
  QStringList more;
  WriteM3uEntries(more, pointers);
  EXPECT_EQ(more, expected.mid(3));
}

TEST(M3uWriting, ExportFileIsUtf16WithCrLf) {
  QTemporaryDir dir;
  const QString path = dir.filePath("out.m3u");
  const std::vector<TPlaylistEntry> entries{Track("Кино", "Группа крови", "/m/k.mp3", 2500),
                                            Track("", "", "/m/none.mp3", 0)};
  QString error;
  ASSERT_TRUE(SavePlaylist(path, entries, &error)) << error.toStdString();
  EXPECT_EQ(ReadBytes(path), Utf16Le(QStringLiteral("#EXTM3U\r\n#EXTINF:2,Кино - Группа крови\r\n/m/k.mp3\r\n"
                                                    "#EXTINF:0, - \r\n/m/none.mp3\r\n")));
  const std::vector<int> order{1};
  ASSERT_TRUE(SavePlaylist(path, std::span<const TPlaylistEntry>(entries), std::span<const int>(order)));
  EXPECT_EQ(ReadBytes(path), Utf16Le(QStringLiteral("#EXTM3U\r\n#EXTINF:0, - \r\n/m/none.mp3\r\n")));
  // A failed write leaves the old playlist.
  ASSERT_TRUE(QDir(dir.path()).mkpath("busy.m3u/x"));
  EXPECT_FALSE(SavePlaylist(dir.filePath("busy.m3u"), entries, &error));
  EXPECT_FALSE(SaveM3uLines(dir.filePath("missing/a.m3u"), {"#EXTM3U"}, &error));
  EXPECT_FALSE(error.isEmpty());
}

TEST(M3uReading, PathsAreResolvedAgainstThePlaylistFolder) {
  const std::pair<QString, QString> cases[] = {
      {"jin\\a.mp3", "/lists/jin/a.mp3"},
      {"\\a.mp3", "/lists/a.mp3"},
      {"jin/b.mp3", "/lists/jin/b.mp3"},
      {"a", "/lists/a"},
      {"", "/lists/"},
      {"/music/a.mp3", "/music/a.mp3"},
      {"D:\\Lists\\a.mp3", "D:\\Lists\\a.mp3"},
      {"\\\\server\\share\\a.mp3", "\\\\server\\share\\a.mp3"},
      {"http://radio.example/live 30", "http://radio.example/live 30"},
      {"MMS://radio.example/x", "MMS://radio.example/x"},
      {" http://x", "/lists/ http://x"},
  };
  for (const auto& [line, path] : cases)
    EXPECT_EQ(ResolveM3uPath(line, "/lists"), path) << line.toStdString();
}

TEST(M3uReading, LinesAndDurations) {
  struct TCase {
    const char* name;
    QStringList lines;
    std::vector<std::pair<uint32_t, QString>> entries;
  };
  const TCase cases[] = {
      {"no #EXTINF",
       {"a.mp3", "#comment", "", "b.mp3"},
       {{0, "/l/a.mp3"}, {0, "/l/#comment"}, {0, "/l/"}, {0, "/l/b.mp3"}}},
      {"pairs",
       {"#EXTM3U", "#EXTINF:215,Abba - Waterloo", "a.mp3", "#EXTINF:3,x", "/b.mp3"},
       {{215000, "/l/a.mp3"}, {3000, "/b.mp3"}}},
      {"#EXTM3U anywhere, trimmed",
       {" #EXTM3U\t", "a.mp3", "#EXTM3U", "b.mp3"},
       {{0, "/l/a.mp3"}, {0, "/l/b.mp3"}}},
      {"the line after #EXTINF is the path", {"#EXTINF:5,x", "#EXTM3U"}, {{5000, "/l/#EXTM3U"}}},
      {"text before #EXTINF", {"junk#EXTINF:7,x", "a.mp3"}, {{7000, "/l/a.mp3"}}},
      {"durations that are not whole seconds",
       {"#EXTINF:-1,Radio", "http://r", "#EXTINF:abc,x", "a", "#EXTINF:12", "b", "#EXTINF: 9 ,x", "c",
        "#EXTINF:99999999999,x", "d"},
       {{0, "http://r"}, {0, "/l/a"}, {0, "/l/b"}, {9000, "/l/c"}, {0, "/l/d"}}},
      {"last #EXTINF without path", {"a.mp3", "#EXTINF:5,x"}, {{0, "/l/a.mp3"}}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto entries = ParseM3uLines(c.lines, "/l");
    ASSERT_EQ(entries.size(), c.entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
      EXPECT_EQ(entries[i].time, c.entries[i].first) << i;
      EXPECT_EQ(entries[i].filename, c.entries[i].second) << i;
    }
  }
}

TEST(M3uReading, DecodingAndLineSplitting) {
  platform::SetAnsiCodePage("CP1251");
  struct TCase {
    const char* name;
    QByteArray bytes;
    QStringList lines;
  };
  const TCase cases[] = {
      {"UTF-16 LE", Utf16Le("a\r\nб\r\n"), {"a", QStringLiteral("б")}},
      {"UTF-16 BE",
       QByteArray("\xFE\xFF\x00"
                  "a\x00\n\x04\x31",
                  8),
       {"a", QStringLiteral("б")}},
      {"UTF-8",
       "\xEF\xBB\xBF"
       "a\n\xD0\xB1",
       {"a", QStringLiteral("б")}},
      {"code page", "\xC0\r\nb", {QStringLiteral("А"), "b"}},
      {"mixed line ends", "a\rb\nc\r\nd\r\r\ne", {"a", "b", "c", "d", "", "e"}},
      {"empty", "", {}},
      {"only a line end", "\r\n", {""}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SplitM3uLines(DecodeM3uText(c.bytes)), c.lines);
  }
  platform::SetAnsiCodePage("");
}

TEST(M3uReading, WrittenPlaylistReadsBackWithTags) {
  QTemporaryDir dir;
  ASSERT_TRUE(QDir(dir.path()).mkpath("lists/jin"));
  const QString song = dir.filePath("lists/jin/a.mp3");
  ASSERT_TRUE(airvane::test::EncodeAudio(song, airvane::test::MakeTone(0.2)));
  TPlaylistEntry tags;
  tags.hastag = true;
  tags.title = "Waterloo";
  tags.artist = "Abba";
  ASSERT_TRUE(WriteTrackInfo(song, tags, 0));

  const QString list = dir.filePath("lists/jingles.m3u");
  ASSERT_TRUE(SaveM3uLines(list, {"#EXTM3U", "#EXTINF:215,Whatever - Else", "jin\\a.mp3", "\\missing.mp3",
                                  "http://radio.example/live"}));
  const auto entries = ReadM3u(list);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].filename, dir.filePath("lists/jin/a.mp3"));
  EXPECT_EQ(entries[0].time, 215000u);
  EXPECT_EQ(entries[0].title, "Waterloo");
  EXPECT_EQ(entries[0].artist, "Abba");
  EXPECT_EQ(entries[0].Rating, 0);
  EXPECT_EQ(entries[1].filename, dir.filePath("lists/missing.mp3"));
  EXPECT_TRUE(entries[1].title.isEmpty());
  EXPECT_EQ(entries[2].filename, "http://radio.example/live");
  EXPECT_TRUE(ReadM3u(dir.filePath("lists/none.m3u")).empty());
}

}  // namespace
