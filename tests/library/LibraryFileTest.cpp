#include <gtest/gtest.h>
#include <sys/resource.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <functional>
#include <map>
#include <thread>

#include "BaseFunc.h"
#include "CodePage.h"
#include "LibraryTestUtil.h"

namespace {

const QByteArray kHeader =
    "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<TracksList xmlns=\"tracks\">\r\n"
    "<Version version=\"1\"/>\r\n";
const QByteArray kFooter = "</TracksList>\r\n";

std::vector<TPlaylistEntry> Parse(const QByteArray& xml) {
  std::vector<TPlaylistEntry> list;
  TTrackBase::ParseXml(xml.constData(), size_t(xml.size()), list);
  return list;
}

QByteArray Document(const QByteArray& body) { return kHeader + body + kFooter; }

class LibraryFile : public ::testing::Test {
 protected:
  QString Path(const QString& name) const { return FDir.filePath(name); }
  QByteArray Write(const std::vector<TPlaylistEntry>& entries, const QString& name = "Base.xml") {
    QString error;
    EXPECT_TRUE(WriteLibraryFile(Path(name), entries, &error)) << error.toStdString();
    return ReadBytes(Path(name));
  }
  std::vector<TPlaylistEntry> Load(const QString& name, bool* result = nullptr) {
    std::vector<TPlaylistEntry> list;
    const bool ok = TTrackBase::LoadBase(Path(name), list);
    if (result) *result = ok;
    return list;
  }
  QTemporaryDir FDir;
};

TEST_F(LibraryFile, EmptyLibraryIsFourLines) {
  EXPECT_EQ(Write({}), kHeader + kFooter);
  bool ok = false;
  EXPECT_TRUE(Load("Base.xml", &ok).empty());
  EXPECT_TRUE(ok);
}

TEST_F(LibraryFile, TrackLineHasSixteenAttributesInOrder) {
  TPlaylistEntry e;
  e.title = "T";
  e.artist = "A";
  e.album = "Al";
  e.year = "1999";
  e.comment = "C";
  e.genre = "G";
  e.filename = "/m/a.mp3";
  e.time = 4294967295u;
  e.size = 5000000000LL;
  e.bitrate = -128;
  e.DateAdded = "2024-01-02 03:04:05";
  e.BPM = "120";
  e.Rating = 7;
  e.Language = "ru";
  e.Gender = 2;
  e.PlayCount = 12;
  e.Intro = 5;  // not part of the file
  const QByteArray line =
      "<Track title=\"T\" artist=\"A\" album=\"Al\" year=\"1999\" comment=\"C\" genre=\"G\" "
      "filename=\"/m/a.mp3\" "
      "duration=\"4294967295\" filesize=\"5000000000\" bitrate=\"-128\" DateAdded=\"2024-01-02 03:04:05\" "
      "BPM=\"120\" Rating=\"7\" Language=\"ru\" Gender=\"2\" PlayCount=\"12\" />\r\n";
  EXPECT_EQ(Write({e}), Document(line));
  // Empty texts and zero numbers are written too.
  const QByteArray blank =
      "<Track title=\"\" artist=\"\" album=\"\" year=\"\" comment=\"\" genre=\"\" filename=\"\" "
      "duration=\"0\" "
      "filesize=\"0\" bitrate=\"0\" DateAdded=\"\" BPM=\"\" Rating=\"0\" Language=\"\" Gender=\"0\" "
      "PlayCount=\"0\" />\r\n";
  EXPECT_EQ(Write({TPlaylistEntry{}}), Document(blank));
}

TEST_F(LibraryFile, WrittenAndReadBackGivesIdenticalEntries) {
  std::vector<TPlaylistEntry> entries;
  for (int i = 0; i < 300; ++i) entries.push_back(SampleEntry(i));
  entries[3].title = "Tom & Jerry's \"<Best>\"";
  entries[4].size = (int64_t(1) << 32) + 12345;  // above 4 GiB
  entries[5].size = std::numeric_limits<int64_t>::max();
  entries[6].time = std::numeric_limits<uint32_t>::max();
  entries[7].bitrate = std::numeric_limits<int32_t>::min();
  entries[8].PlayCount = std::numeric_limits<int32_t>::max();
  entries[9].Rating = -1;
  entries[10].artist = QStringLiteral("日本語 – Ελληνικά – ☃");
  entries[12].filename = "http://stream.example/radio 30";
  Write(entries);
  EXPECT_EQ(Load("Base.xml"), entries);
}

TEST(LibraryXmlReading, RepeatedTextsShareOneString) {
  const auto list = Parse(
      "<Track artist=\"A\" album=\"X\" DateAdded=\"d1\" title=\"t\"/><Track artist=\"B\" album=\"X\" "
      "title=\"t\"/>"
      "<Track artist=\"A\" album=\"X\" DateAdded=\"d1\" title=\"t\"/>");
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].artist.constData(), list[2].artist.constData());
  EXPECT_EQ(list[0].album.constData(), list[1].album.constData());
  EXPECT_EQ(list[0].DateAdded.constData(), list[2].DateAdded.constData());
  EXPECT_EQ(list[1].artist, "B");
  EXPECT_NE(list[0].title.constData(), list[1].title.constData());  // titles are not shared
}

// A shared text is counted once for every entry that holds it, however the reader
// came by it: the value just before, the cache, or decoded again after the cache
// let it go. A count too low frees a text still held, one too high never frees it.
TEST(LibraryXmlReading, SharedTextsAreCountedOncePerEntry) {
  struct TCase {
    const char* name;
    int tracks;
    std::function<int(int)> artistOf;  // the artist number of track i
  };
  const TCase cases[] = {
      {"runs", 600, [](int i) { return i / 12; }},
      {"interleaved", 600, [](int i) { return i % 7; }},
      // More distinct values than the cache keeps, each coming back after it was let go.
      {"past the cache", 150000, [](int i) { return (i * 7919) % 40000; }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    QByteArray body;
    for (int i = 0; i < c.tracks; ++i)
      body += "<Track title=\"t\" artist=\"Artist " + QByteArray::number(c.artistOf(i)) + "\" genre=\"G" +
              QByteArray::number(i % 3) + "\" comment=\"&amp;" + QByteArray::number(i % 5) + "\"/>\r\n";
    for (bool parallel : {false, true}) {
      SCOPED_TRACE(parallel ? "parallel" : "one thread");
      std::vector<TPlaylistEntry> list;
      const QByteArray doc = Document(body);
      if (parallel)
        TTrackBase::ParseXmlParallel(doc.constData(), size_t(doc.size()), 4, list);
      else
        TTrackBase::ParseXml(doc.constData(), size_t(doc.size()), list);
      ASSERT_EQ(list.size(), size_t(c.tracks));
      std::map<QArrayData*, int> holders;
      for (TPlaylistEntry& e : list)
        for (QString* s : {&e.artist, &e.genre, &e.comment}) ++holders[s->data_ptr().d_ptr()];
      for (const auto& [header, count] : holders) ASSERT_EQ(header->ref_.loadRelaxed(), count);
      for (int i = 0; i < c.tracks; ++i) {
        ASSERT_EQ(list[size_t(i)].artist, QStringLiteral("Artist %1").arg(c.artistOf(i)));
        ASSERT_EQ(list[size_t(i)].comment, QStringLiteral("&%1").arg(i % 5));
      }
    }
  }
}

TEST_F(LibraryFile, ViewsWriteTheirOrder) {
  std::vector<TPlaylistEntry> all;
  for (int i = 0; i < 5; ++i) all.push_back(SampleEntry(i));
  const std::vector<int> order{4, 1, 3};
  ASSERT_TRUE(
      WriteLibraryFile(Path("a.xml"), std::span<const TPlaylistEntry>(all), std::span<const int>(order)));
  EXPECT_EQ(Load("a.xml"), (std::vector<TPlaylistEntry>{all[4], all[1], all[3]}));
  std::vector<TPlaylistEntry*> pointers{&all[2], &all[0]};
  ASSERT_TRUE(WriteLibraryFile(Path("b.xml"), pointers));
  EXPECT_EQ(Load("b.xml"), (std::vector<TPlaylistEntry>{all[2], all[0]}));
}

struct TTextCase {
  const char* name;
  QString value;
  QByteArray written;  // the attribute text in the file
  QString readBack;
};

TEST_F(LibraryFile, TextsAreEscapedAndLineBreaksReadAsBlanks) {
  const TTextCase cases[] = {
      {"escapes", QStringLiteral("Tom & Jerry's <Best> \"x\""),
       "Tom &amp; Jerry&#39;s &lt;Best&gt; &quot;x&quot;", QStringLiteral("Tom & Jerry's <Best> \"x\"")},
      {"crlf", QStringLiteral("a\r\nb"), "a\r\nb", QStringLiteral("a  b")},
      {"lone cr", QStringLiteral("a\rb"), "a\r\nb", QStringLiteral("a  b")},
      {"lone lf", QStringLiteral("a\nb"), "a\r\nb", QStringLiteral("a  b")},
      {"tab", QStringLiteral("a\tb"), "a\tb", QStringLiteral("a b")},
      {"control dropped",
       QStringLiteral("a\x01"
                      "b"),
       "ab", QStringLiteral("ab")},
      {"outside BMP kept", QStringLiteral("a\U0001F600b"),
       "a\xF0\x9F\x98\x80"
       "b",
       QStringLiteral("a\U0001F600b")},
      {"lone surrogate dropped", QString("a") + QChar(0xD83D) + "b", "ab", QStringLiteral("ab")},
      {"non-ASCII", QStringLiteral("Кино ünï 日本"), "Кино ünï 日本", QStringLiteral("Кино ünï 日本")},
  };
  for (const TTextCase& c : cases) {
    SCOPED_TRACE(c.name);
    TPlaylistEntry e;
    e.comment = c.value;
    const QByteArray bytes = Write({e});
    EXPECT_TRUE(bytes.contains("comment=\"" + c.written + "\" genre=")) << bytes.toStdString();
    const auto back = Load("Base.xml");
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].comment, c.readBack);
  }
}

struct TReadCase {
  const char* name;
  QByteArray track;
  TPlaylistEntry expected;
};

TPlaylistEntry With(void (*set)(TPlaylistEntry&)) {
  TPlaylistEntry e;
  set(e);
  return e;
}

TEST(LibraryXmlReading, AttributeValuesAndNumbers) {
  const TReadCase cases[] = {
      {"no duration", "<Track title=\"x\"/>", With([](TPlaylistEntry& e) { e.title = "x"; })},
      {"names are case-sensitive", "<Track Title=\"x\" ARTIST=\"y\" artist=\"z\"/>",
       With([](TPlaylistEntry& e) { e.artist = "z"; })},
      {"any order, single quotes, blanks around =",
       "<Track  duration = '1500'\tartist='a\"b' title=\"t'\" />", With([](TPlaylistEntry& e) {
         e.time = 1500;
         e.artist = "a\"b";
         e.title = "t'";
       })},
      {"predefined entities", "<Track title=\"&lt;&gt;&amp;&apos;&quot;\"/>",
       With([](TPlaylistEntry& e) { e.title = "<>&'\""; })},
      {"character references", "<Track title=\"&#65;&#x42;&#X43;&#x1F600;&#1057;\"/>",
       With([](TPlaylistEntry& e) { e.title = QStringLiteral("AB&#X43;\U0001F600С"); })},
      {"character references with leading zeros", "<Track title=\"&#0000000065;&#x00000000000042;&#x0;\"/>",
       With([](TPlaylistEntry& e) { e.title = "AB&#x0;"; })},
      {"unknown and broken references stay", "<Track title=\"&foo; & &#; &#xZZ; &#0;\"/>",
       With([](TPlaylistEntry& e) { e.title = "&foo; & &#; &#xZZ; &#0;"; })},
      {"referenced line break is kept", "<Track title=\"a&#10;b&#13;\"/>",
       With([](TPlaylistEntry& e) { e.title = "a\nb\r"; })},
      {"literal TAB CR LF become blanks", "<Track title=\"a\tb\r\nc\nd\"/>",
       With([](TPlaylistEntry& e) { e.title = "a b  c d"; })},
      {"negative numbers", "<Track bitrate=\"-5\" Rating=\"-1\" filesize=\"-9223372036854775808\"/>",
       With([](TPlaylistEntry& e) {
         e.bitrate = -5;
         e.Rating = -1;
         e.size = std::numeric_limits<int64_t>::min();
       })},
      {"not integers read as 0",
       "<Track bitrate=\"+5\" Rating=\" 5\" Gender=\"5a\" PlayCount=\"\" duration=\"1.5\"/>",
       TPlaylistEntry{}},
      {"out of range reads as 0",
       "<Track Rating=\"2147483648\" bitrate=\"-2147483649\" filesize=\"9223372036854775808\" "
       "duration=\"4294967296\"/>",
       TPlaylistEntry{}},
      {"largest values",
       "<Track Rating=\"2147483647\" filesize=\"9223372036854775807\" duration=\"4294967295\"/>",
       With([](TPlaylistEntry& e) {
         e.Rating = 2147483647;
         e.size = std::numeric_limits<int64_t>::max();
         e.time = 4294967295u;
       })},
      {"signed duration reads as its bits", "<Track duration=\"-1\"/>",
       With([](TPlaylistEntry& e) { e.time = 4294967295u; })},
      {"number through a reference", "<Track PlayCount=\"&#52;2\"/>",
       With([](TPlaylistEntry& e) { e.PlayCount = 42; })},
      {"first of repeated attributes", "<Track title=\"one\" title=\"two\"/>",
       With([](TPlaylistEntry& e) { e.title = "one"; })},
      {"value holding > and /", "<Track title=\"a>b/c\"/>",
       With([](TPlaylistEntry& e) { e.title = "a>b/c"; })},
      {"start tag with end tag", "<Track title=\"x\"></Track>",
       With([](TPlaylistEntry& e) { e.title = "x"; })},
      {"invalid UTF-8 is replaced",
       "<Track title=\"a\xFF"
       "b\"/>",
       With([](TPlaylistEntry& e) { e.title = QStringLiteral("a\uFFFDb"); })},
  };
  for (const TReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto list = Parse(Document(c.track + "\r\n"));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0], c.expected);
  }
}

// Tags in the writer's own form are read on a quicker path than any other. Two
// blanks before every attribute but the first mean the same to XML and take the
// general path, so each document must read the same both ways, and as meant.
TEST(LibraryXmlReading, TheWritersFormReadsAsAnyOther) {
  const QByteArray longText(5000, 'L');
  struct TCase {
    const char* name;
    QByteArray artist;    // the raw value written for artist, which the writer puts second
    QString expected;     // its reading; with broken the tag gives no entry
    bool broken = false;
  };
  const TCase cases[] = {
      {"plain", "Ab", "Ab"},
      {"empty", "", ""},
      {"reference", "A &amp; B", "A & B"},
      {"TAB and line breaks", "a\tb\r\nc", "a b  c"},
      {"other control byte", "a\x01b", QStringLiteral("a\x01b")},
      {"apostrophe and greater-than", "it's > that", "it's > that"},
      {"longer than a block of the quick path", "x" + QByteArray(70, 'y'), "x" + QString(70, u'y')},
      {"longer than the quick path looks", longText, QString::fromLatin1(longText)},
      {"a '<' breaks the tag", "a<b", "", true},
      {"an attribute of another writer follows", "x\" other=\"y", "x"},
      {"a name right after the closing quote breaks the tag", "x\"other=\"y", "", true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    QByteArray tags;
    for (int i = 0; i < 3; ++i)
      tags += "<Track title=\"T" + QByteArray::number(i) + "\" artist=\"" + (i == 1 ? c.artist : "x") +
              "\" album=\"Al\" year=\"1999\" comment=\"\" genre=\"Pop\" filename=\"/m/" +
              QByteArray::number(i) +
              ".mp3\" duration=\"1000\" filesize=\"2000\" bitrate=\"320\" DateAdded=\"2024-01-02 03:04:05\" "
              "BPM=\"120\" Rating=\"3\" Language=\"en\" Gender=\"1\" PlayCount=\"7\" />\r\n";
    const QByteArray written = Document(tags);
    QByteArray general = written;
    general.replace("\" ", "\"  ");
    ASSERT_NE(general, written);
    const auto quick = Parse(written);
    EXPECT_TRUE(quick == Parse(general));
    ASSERT_EQ(quick.size(), c.broken ? 2u : 3u);
    if (c.broken) continue;
    const TPlaylistEntry& e = quick[1];
    EXPECT_EQ(e.artist, c.expected);
    EXPECT_EQ(e.title, "T1");
    EXPECT_EQ(e.filename, "/m/1.mp3");
    EXPECT_EQ(e.DateAdded, "2024-01-02 03:04:05");
    EXPECT_EQ(e.size, 2000);
    EXPECT_EQ(e.PlayCount, 7);
  }
  // Cut anywhere, the quick and the general reading keep the same entries.
  const QByteArray one = Document(
      "<Track title=\"T\" artist=\"A\" album=\"B\" year=\"1\" comment=\"c\" genre=\"g\" filename=\"f\" "
      "duration=\"1\" filesize=\"2\" bitrate=\"3\" DateAdded=\"d\" BPM=\"4\" Rating=\"5\" Language=\"l\" "
      "Gender=\"6\" PlayCount=\"7\" />\r\n");
  for (qsizetype cut = 0; cut <= one.size(); ++cut) {
    QByteArray written = one.left(cut) + QByteArray(80, ' ');
    QByteArray general = written;
    general.replace("\" ", "\"  ");
    ASSERT_TRUE(Parse(written) == Parse(general)) << cut;
  }
}

TEST(LibraryXmlReading, OnlyTrackElementsCount) {
  struct TCase {
    const char* name;
    QByteArray body;
    size_t count;
  };
  const TCase cases[] = {
      {"other elements", "<Tracks title=\"a\"/><TrackX/><track/><x:Track/><Version version=\"1\"/>", 0},
      {"no root needed", "<Track/><Track>", 2},
      {"inside other elements", "<a><b><Track title=\"x\"/></b></a>", 1},
      {"commented out", "<!-- <Track title=\"x\"/> --><Track/>", 1},
      {"CDATA", "<x><![CDATA[<Track title=\"x\"/>]]></x>", 0},
      {"processing instruction", "<?pi <Track/> ?><Track/>", 1},
      {"declaration", "<!DOCTYPE TracksList><Track/>", 1},
      {"end tags only", "</Track></Track>", 0},
      {"attributes run together", "<Track title=\"a\"artist=\"b\"/>", 0},
      {"unquoted value", "<Track title=a/>", 0},
      {"name without value", "<Track title/>", 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Parse(c.body).size(), c.count);
  }
}

class DamagedLibrary : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int i = 0; i < 6; ++i) FBefore.push_back(SampleEntry(i));
    for (int i = 6; i < 12; ++i) FAfter.push_back(SampleEntry(i));
    FBeforeText = Body(FBefore);
    FAfterText = Body(FAfter);
  }
  QByteArray Body(const std::vector<TPlaylistEntry>& entries) {
    QString error;
    const QString path = FDir.filePath("part.xml");
    EXPECT_TRUE(WriteLibraryFile(path, entries, &error));
    QByteArray all = ReadBytes(path);
    return all.mid(kHeader.size(), all.size() - kHeader.size() - kFooter.size());
  }
  std::vector<TPlaylistEntry> Both() const {
    std::vector<TPlaylistEntry> all = FBefore;
    all.insert(all.end(), FAfter.begin(), FAfter.end());
    return all;
  }
  QTemporaryDir FDir;
  std::vector<TPlaylistEntry> FBefore, FAfter;
  QByteArray FBeforeText, FAfterText;
};

TEST_F(DamagedLibrary, ElementCutAnywhereLosesOnlyThatElement) {
  const std::vector<TPlaylistEntry> before{SampleEntry(1)}, after{SampleEntry(2)};
  const QByteArray beforeText = Body(before), afterText = Body(after);
  const std::vector<TPlaylistEntry> both{before[0], after[0]};
  const QByteArray line = Body({SampleEntry(99)}).chopped(2);
  for (qsizetype cut = 1; cut < line.size(); ++cut) {
    const QByteArray part = line.left(cut);
    EXPECT_EQ(Parse(kHeader + beforeText + part + "\r\n" + afterText + kFooter), both) << part.toStdString();
    EXPECT_EQ(Parse(kHeader + beforeText + part), before) << part.toStdString();
  }
}

TEST_F(DamagedLibrary, GarbageBetweenElementsIsSkipped) {
  const QByteArray garbage[] = {
      "plain text",
      QByteArray("\x00\xFF\xFE\x01", 4),
      "<<<>>>",
      "<foo bar=\"never closed",
      "<Track title=\"x\" =\"y\"/>",
      "</Track>",
      "&amp;&#;<",
      "<!DOCTYPE x [<!ENTITY e \"v\">]>",
      "<",
      "<!-",
      "<?",
  };
  for (const QByteArray& g : garbage) {
    SCOPED_TRACE(g.toStdString());
    EXPECT_EQ(Parse(kHeader + FBeforeText + g + "\r\n" + FAfterText + kFooter), Both());
  }
  // A comment that is never closed hides nothing after it.
  EXPECT_EQ(Parse(kHeader + FBeforeText + "<!-- open" + FAfterText), Both());
}

TEST_F(DamagedLibrary, BlockBoundariesDoNotChangeTheResult) {
  const QByteArray line = Body({SampleEntry(99)}).chopped(2);
  const QByteArray documents[] = {
      kHeader + FBeforeText + line.left(40) + "\r\n" + FAfterText + kFooter,
      kHeader + FBeforeText + "<!-- a <Track/> comment -->" + FAfterText + "<![CDATA[<Track/>]]><?pi?>",
      kHeader + FBeforeText + "<!-- open" + FAfterText,
      kHeader + FBeforeText + "<Track title='&#x41;&amp;\t' />" + FAfterText + line.left(100),
  };
  for (const QByteArray& doc : documents) {
    const auto whole = Parse(doc);
    for (size_t block : {1, 2, 3, 7, 9, 64, 1000}) {
      SCOPED_TRACE(block);
      std::vector<TPlaylistEntry> list;
      TTrackBase::ParseXmlInBlocks(doc.constData(), size_t(doc.size()), block, list);
      EXPECT_EQ(list, whole);
    }
  }
}

TEST_F(DamagedLibrary, LargeFilesAreReadAcrossBlocks) {
  // Entries with long values so that the file spans several read blocks and
  // elements cross their boundaries.
  std::vector<TPlaylistEntry> entries;
  for (int i = 0; i < 2200; ++i) {
    TPlaylistEntry e = SampleEntry(i);
    e.comment = QString(7000 + i, QChar(u'a' + i % 26));
    entries.push_back(e);
  }
  const QString path = FDir.filePath("big.xml");
  ASSERT_TRUE(WriteLibraryFile(path, entries));
  ASSERT_GT(QFileInfo(path).size(), 8 << 21);
  std::vector<TPlaylistEntry> back;
  ASSERT_TRUE(TTrackBase::LoadBase(path, back));
  EXPECT_EQ(back, entries);
}

// Texts decoded on the loader's own path and those left to Qt must read as
// QString::fromUtf8 reads the same bytes, damaged ones included.
TEST(LibraryXmlReading, TextsDecodeAsFromUtf8) {
  const QByteArray texts[] = {
      "plain ascii longer than sixteen bytes, to take the wide path",
      "Кириллица и латиница вперемешку – ü é ñ ø",
      "日本語のタイトル",
      "emoji \xF0\x9F\x8E\xB5 outside the basic plane",
      "\xEF\xBB\xBF" "a byte-order mark in front",
      "U+FFFE \xEF\xBF\xBE and U+F000 \xEF\x80\x80",
      "a surrogate \xED\xA0\x80 encoded",
      "overlong \xC0\xAF and \xE0\x80\xAF",
      "cut \xD0",
      "cut three \xE6\x97",
      "stray \x80\xBF continuation bytes and a lone \xFF",
      "0123456789abcde\xD0\x96 a two-byte letter across sixteen bytes",
  };
  for (const QByteArray& t : texts) {
    SCOPED_TRACE(t.toStdString());
    const auto list = Parse(Document("<Track title=\"" + t + "\" filename=\"" + t + "&amp;\" album=\"" + t + "\"/>"));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].title, QString::fromUtf8(t));
    EXPECT_EQ(list[0].filename, QString::fromUtf8(t + "&"));
    EXPECT_EQ(list[0].album, QString::fromUtf8(t));
  }
}

// Titles and file names of many entries share storage; each must still behave as
// a string of its own when it is changed, copied or dropped.
TEST(LibraryXmlReading, LoadedTextsAreIndependent) {
  QByteArray body;
  for (int i = 0; i < 3000; ++i)
    body += "<Track title=\"Title " + QByteArray::number(i) + "\" filename=\"/m/" + QByteArray::number(i) +
            ".mp3\"/>\r\n";
  auto list = Parse(Document(body));
  ASSERT_EQ(list.size(), 3000u);
  list[10].title += QStringLiteral(" (live)");
  list[11].title.prepend(u'>');
  list[12].filename.replace(u'm', u'x');
  list[13].title[0] = u't';
  list[14].title.resize(2);
  list[14].title.append(QStringLiteral("tail that is rather longer than before"));
  {
    const auto copy = list;  // the copy goes first, the original stays
  }
  std::vector<TPlaylistEntry> half(list.begin() + 1500, list.end());
  list.erase(list.begin() + 1500, list.end());
  for (int i = 0; i < 1500; ++i) {
    SCOPED_TRACE(i);
    QString title = QStringLiteral("Title %1").arg(i);
    if (i == 10) title += " (live)";
    if (i == 11) title.prepend(u'>');
    if (i == 13) title[0] = u't';
    if (i == 14) title = "Titail that is rather longer than before";
    EXPECT_EQ(list[size_t(i)].title, title);
    EXPECT_EQ(list[size_t(i)].filename, i == 12 ? "/x/12.xp3" : QStringLiteral("/m/%1.mp3").arg(i));
  }
  list.clear();
  for (int i = 1500; i < 3000; ++i) {
    EXPECT_EQ(half[size_t(i - 1500)].title, QStringLiteral("Title %1").arg(i));
    EXPECT_EQ(half[size_t(i - 1500)].filename.utf16()[half[size_t(i - 1500)].filename.size()], 0);
  }
}

// The parallel reading against the single-threaded one on documents of several
// parts where the splits meet comments, instructions, CDATA and broken tags.
TEST(LibraryXmlReading, ParallelReadingGivesTheSameEntries) {
  QByteArray plain;
  for (int i = 0; plain.size() < (5 << 20); ++i)
    plain += "<Track title=\"T" + QByteArray::number(i) + "\" artist=\"A &amp; B\" duration=\"" +
             QByteArray::number(i) + "\" filename=\"/m/\xD0\x96" + QByteArray::number(i) + "\"/>\r\n";
  struct TCase {
    const char* name;
    QByteArray insert;  // put before the tags nearest each eighth of the document
    QByteArray head;    // put before the first tag
  };
  const TCase cases[] = {
      {"plain", "", ""},
      {"comments", "<!-- <Track title=\"in a comment\"/> -->", ""},
      {"CDATA", "<![CDATA[ <Track title=\"in CDATA\"/> ]]>", ""},
      {"instructions", "<?pi <Track title=\"in an instruction\"/> ?>", ""},
      {"broken tags", "<Track title=\"broken <Track title=\"after\"/>", ""},
      {"cut tags", "<Track title=\"cut\" artist=", ""},
      {"single quotes", "<Track title='single' year=\"1999\"/>", ""},
      {"declarations", "<!DOCTYPE x [<!ENTITY e \"v\">]>", ""},
      {"unclosed comment", "", ""},
      {"comment across parts", "", "<!-- " + plain.left(3 << 20) + " -->"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    QByteArray doc = kHeader + c.head + plain;
    if (!c.insert.isEmpty())
      for (int k = 1; k < 8; ++k) doc.insert(doc.indexOf("<Track", doc.size() / 8 * k), c.insert);
    if (QByteArray(c.name) == "unclosed comment") doc.insert(doc.indexOf("<Track", doc.size() / 2), "<!-- open");
    doc += kFooter + "<Track title=\"cut at the end";
    const auto whole = Parse(doc);
    QTemporaryDir dir;
    const QString path = dir.filePath("Base.xml");
    {
      QFile file(path);
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
      ASSERT_EQ(file.write(doc), doc.size());
    }
    for (int threads : {2, 3, 8}) {
      SCOPED_TRACE(threads);
      std::vector<TPlaylistEntry> parallel{SampleEntry(1)};
      TTrackBase::ParseXmlParallel(doc.constData(), size_t(doc.size()), threads, parallel);
      EXPECT_EQ(parallel.size(), whole.size());
      EXPECT_TRUE(parallel == whole);
      std::vector<TPlaylistEntry> loaded{SampleEntry(1)};
      EXPECT_TRUE(TTrackBase::LoadBaseParallel(path, loaded, threads));
      EXPECT_TRUE(loaded == whole);
    }
  }
}

TEST_F(LibraryFile, ExtensionChoosesTheFormat) {
  struct TCase {
    const char* name;
    bool exists;
    bool result;
    size_t count;
  };
  const TCase cases[] = {
      {"lib.xml", true, true, 2},      {"LIB.XML", true, true, 2},      {"lib.Xml", true, true, 2},
      {"lib.txt", true, false, 0},     {"lib", true, false, 0},         {"missing.xml", false, false, 0},
      {"missing.dfs", false, true, 0}, {"lib.xml.bak", true, false, 0},
  };
  const QByteArray doc = Document("<Track/>\r\n<Track/>\r\n");
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.exists) {
      ASSERT_TRUE(WriteBytes(Path(c.name), doc));
    }
    bool ok = !c.result;
    EXPECT_EQ(Load(c.name, &ok).size(), c.count);
    EXPECT_EQ(ok, c.result);
  }
  // A folder named like a library cannot be read.
  ASSERT_TRUE(QDir(FDir.path()).mkdir("folder.xml"));
  QString error;
  std::vector<TPlaylistEntry> list{TPlaylistEntry{}};
  EXPECT_FALSE(TTrackBase::LoadBase(Path("folder.xml"), list, &error));
  EXPECT_TRUE(list.empty());
  EXPECT_FALSE(error.isEmpty());
}

TEST_F(LibraryFile, ReadErrorIsReported) {
  // Reading this process's memory from offset 0 fails with an I/O error.
  ASSERT_TRUE(QFile::link("/proc/self/mem", Path("broken.xml")));
  ASSERT_TRUE(QFile::link("/proc/self/mem", Path("broken.dfs")));
  std::vector<TPlaylistEntry> list{TPlaylistEntry{}};
  QString error;
  EXPECT_FALSE(TTrackBase::LoadBase(Path("broken.xml"), list, &error));
  EXPECT_FALSE(error.isEmpty());
  EXPECT_TRUE(list.empty());
  EXPECT_TRUE(TTrackBase::LoadBase(Path("broken.dfs"), list));
  EXPECT_TRUE(list.empty());
  for (const char* name : {"broken.xml", "missing.xml"}) {
    SCOPED_TRACE(name);
    list.assign(1, TPlaylistEntry{});
    error.clear();
    EXPECT_FALSE(TTrackBase::LoadBaseParallel(Path(name), list, 4, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(list.empty());
  }
}

std::vector<TPlaylistEntry> SampleEntries(int count, int from = 0) {
  std::vector<TPlaylistEntry> entries;
  for (int i = from; i < from + count; ++i) entries.push_back(SampleEntry(i));
  return entries;
}

// Whether list is entries[0 .. list.size()).
bool IsPrefixOf(const std::vector<TPlaylistEntry>& list, const std::vector<TPlaylistEntry>& entries) {
  return list.size() <= entries.size() && std::equal(list.begin(), list.end(), entries.begin());
}

TEST_F(LibraryFile, ALibraryReadsTheSameHeldOpenForWritingOrOutOfMemory) {
  // Several of the loader's blocks, so a reading that changes course between them shows.
  const std::vector<TPlaylistEntry> entries = SampleEntries(90000);
  Write(entries);
  const QByteArray path = QFile::encodeName(Path("Base.xml"));
  ASSERT_GT(QFileInfo(Path("Base.xml")).size(), 3 * (8 << 20));
  enum TCase { kAlone, kNotInMemory, kOpenForWriting };
  for (const TCase c : {kAlone, kNotInMemory, kOpenForWriting}) {
    SCOPED_TRACE(int(c));
    if (c == kNotInMemory) {
      // The file's pages are dropped from the cache, to be read from the disk again.
      const int fd = ::open(path.constData(), O_RDONLY);
      ASSERT_GE(fd, 0);
      EXPECT_EQ(::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED), 0);
      ::close(fd);
    }
    const int writer = c == kOpenForWriting ? ::open(path.constData(), O_WRONLY) : -1;
    bool ok = false;
    EXPECT_TRUE(Load("Base.xml", &ok) == entries);
    EXPECT_TRUE(ok);
    if (writer >= 0) ::close(writer);
  }
}

// Whether this process maps path now.
bool IsMapped(const QByteArray& path) {
  const QByteArray maps = ReadBytes(QStringLiteral("/proc/self/maps"));
  return maps.contains(" " + path + "\n");
}

TEST_F(LibraryFile, AWriterThatTruncatesDuringTheLoadWaitsForIt) {
  // Pages of a mapped file that another writer truncates are gone: read, they would
  // kill the process. The writer here truncates and rewrites the library the moment it
  // is seen mapped; the load must live and give the old entries or the new, in part.
  const std::vector<TPlaylistEntry> before = SampleEntries(120000), after = SampleEntries(50, 500000);
  Write(before);
  Write(after, "new.xml");
  const QByteArray replacement = ReadBytes(Path("new.xml"));
  const QByteArray path = QFile::encodeName(QFileInfo(Path("Base.xml")).canonicalFilePath());
  std::atomic<bool> loading{true}, sawMapped{false};
  std::thread writer([&] {
    while (loading && !IsMapped(path)) std::this_thread::yield();
    if (!loading) return;
    sawMapped = true;
    const int fd = ::open(path.constData(), O_WRONLY | O_TRUNC);
    if (fd < 0) return;
    EXPECT_EQ(::write(fd, replacement.constData(), size_t(replacement.size())), replacement.size());
    ::close(fd);
  });
  std::vector<TPlaylistEntry> list;
  const bool ok = TTrackBase::LoadBase(Path("Base.xml"), list);
  loading = false;
  writer.join();
  if (!sawMapped) GTEST_SKIP() << "the library was never seen mapped (no read lease on this file system?)";
  EXPECT_TRUE(ok);
  EXPECT_TRUE(IsPrefixOf(list, before) || IsPrefixOf(list, after)) << list.size() << " entries";
  EXPECT_EQ(ReadBytes(Path("Base.xml")), replacement);
}

// A legacy record: length-prefixed texts at their slots, numbers little-endian.
QByteArray DfsRecord(const QByteArray& title, const QByteArray& filename, uint32_t time, uint32_t size,
                     int32_t bitrate) {
  QByteArray r(492, '\x55');
  auto text = [&](int offset, const QByteArray& t) {
    r[offset] = char(t.size());
    r.replace(offset + 1, t.size(), t);
  };
  text(1, title);
  text(52, "Artist");
  text(103, "Album");
  text(154, "1999");
  text(159, "Comment");
  text(190, "Genre");
  text(221, filename);
  auto le = [&](int offset, uint32_t v) {
    for (int i = 0; i < 4; ++i) r[offset + i] = char(v >> (8 * i));
  };
  le(480, time);
  le(484, size);
  le(488, uint32_t(bitrate));
  return r;
}

TEST_F(LibraryFile, LegacyRecords) {
  platform::SetAnsiCodePage("CP1251");
  const QByteArray longName(255, 'n');
  QByteArray file =
      DfsRecord("\xCA\xE8\xED\xEE", "C:\\a.mp3", 215000, 0xFFFFFFFFu, -1) + DfsRecord("x", longName, 1, 2, 3);
  // A damaged length byte takes in the bytes of the following slots, never past the record.
  QByteArray damaged = DfsRecord("t", "f", 0, 0, 0);
  damaged[1] = char(60);
  damaged[190] = char(255);
  file += damaged;
  file += QByteArray(491, '\0');  // an incomplete last record is dropped
  ASSERT_TRUE(WriteBytes(Path("old.DFS"), file));
  bool ok = false;
  const auto list = Load("old.DFS", &ok);
  platform::SetAnsiCodePage("");
  EXPECT_TRUE(ok);
  ASSERT_EQ(list.size(), 3u);
  TPlaylistEntry first;
  first.title = QStringLiteral("Кино");
  first.artist = "Artist";
  first.album = "Album";
  first.year = "1999";
  first.comment = "Comment";
  first.genre = "Genre";
  first.filename = "C:\\a.mp3";
  first.time = 215000;
  first.size = 4294967295LL;
  first.bitrate = -1;
  EXPECT_EQ(list[0], first);
  EXPECT_EQ(list[1].filename, QString::fromLatin1(longName));
  EXPECT_EQ(list[1].time, 1u);
  EXPECT_EQ(list[1].size, 2);
  EXPECT_EQ(list[1].bitrate, 3);
  EXPECT_EQ(list[2].title, QStringLiteral("t") + QString(49, u'U') +
                               QStringLiteral("\x06"
                                              "ArtistUUU"));
  EXPECT_EQ(list[2].genre, QStringLiteral("Genre") + QString(25, u'U') +
                               QStringLiteral("\x01"
                                              "f") +
                               QString(223, u'U'));
}

TEST(LibraryNames, SaveNameAlwaysLoadsAsXml) {
  struct TCase {
    const char* opened;
    const char* saved;
  };
  const TCase cases[] = {
      {"/d/Base.xml", "/d/Base.xml"}, {"/d/Base.XML", "/d/Base.XML"}, {"/d/old.dfs", "/d/old.xml"},
      {"/d/OLD.DFS", "/d/OLD.xml"},   {"/d/lib", "/d/lib.xml"},       {"/d/lib.txt", "/d/lib.txt.xml"},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(XmlLibraryName(c.opened), QString(c.saved)) << c.opened;
    EXPECT_TRUE(IsXmlLibraryName(XmlLibraryName(c.opened))) << c.opened;
  }
}

TEST_F(LibraryFile, WritingUnderLegacyNameIsRefused) {
  const QByteArray old = DfsRecord("t", "f", 1, 2, 3);
  ASSERT_TRUE(WriteBytes(Path("old.dfs"), old));
  QString error;
  EXPECT_FALSE(WriteLibraryFile(Path("old.dfs"), std::vector<TPlaylistEntry>{SampleEntry(1)}, &error));
  EXPECT_FALSE(error.isEmpty());
  EXPECT_EQ(ReadBytes(Path("old.dfs")), old);
}

// Temporary files left in the folder (the library itself excluded).
QStringList Leftovers(const QString& folder, const QString& keep) {
  QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
  names.removeAll(keep);
  return names;
}

TEST_F(LibraryFile, FailedSaveKeepsTheOldLibrary) {
  const QByteArray old = Write({SampleEntry(1), SampleEntry(2)});
  std::vector<TPlaylistEntry> big;
  for (int i = 0; i < 3000; ++i) big.push_back(SampleEntry(i));

  // A full disk: the file size limit makes the writes fail part way.
  struct rlimit saved {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  auto* oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  small.rlim_cur = 64 * 1024;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  QString error;
  const bool ok = WriteLibraryFile(Path("Base.xml"), big, &error);
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_FALSE(ok);
  EXPECT_FALSE(error.isEmpty());
  EXPECT_EQ(ReadBytes(Path("Base.xml")), old);
  EXPECT_EQ(Leftovers(FDir.path(), "Base.xml"), QStringList());

  // A folder that does not exist.
  error.clear();
  EXPECT_FALSE(WriteLibraryFile(Path("none/Base.xml"), big, &error));
  EXPECT_FALSE(error.isEmpty());

  // The name is taken by a folder: the rename fails and nothing is left behind.
  ASSERT_TRUE(QDir(FDir.path()).mkpath("taken.xml/inner"));
  error.clear();
  EXPECT_FALSE(WriteLibraryFile(Path("taken.xml"), big, &error));
  EXPECT_FALSE(error.isEmpty());
  EXPECT_TRUE(QFileInfo(Path("taken.xml/inner")).isDir());
  EXPECT_EQ(Leftovers(FDir.path(), "Base.xml"), QStringList());
}

TEST_F(LibraryFile, SaveKeepsPermissionsAndFollowsLinks) {
  Write({SampleEntry(1)}, "real.xml");
  ASSERT_TRUE(QFile::setPermissions(Path("real.xml"), QFile::ReadOwner | QFile::WriteOwner));
  ASSERT_TRUE(QFile::link(Path("real.xml"), Path("link.xml")));
  ASSERT_TRUE(WriteLibraryFile(Path("link.xml"), std::vector<TPlaylistEntry>{SampleEntry(2)}));
  EXPECT_TRUE(QFileInfo(Path("link.xml")).isSymLink());
  EXPECT_EQ(Load("real.xml"), std::vector<TPlaylistEntry>{SampleEntry(2)});
  struct stat st {};
  ASSERT_EQ(::stat(QFile::encodeName(Path("real.xml")).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

}  // namespace
