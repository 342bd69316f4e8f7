#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "BaseType.h"
#include "CodePage.h"
#include "Shell.h"

namespace {

TEST(BaseTypeFormat, DurationTexts) {
  struct {
    int64_t ms;
    const char* minSec;
    const char* hourMinSec;
    const char* tenths;
  } cases[] = {
      {0, "??:??", "0:00:00", "00:00.0"},
      {999, "00:00", "0:00:00", "00:00.9"},
      {59999, "00:59", "0:00:59", "00:59.9"},
      {61250, "01:01", "0:01:01", "01:01.2"},
      {3600000, "60:00", "1:00:00", "60:00.0"},
      {3723000, "62:03", "1:02:03", "62:03.0"},
      {100LL * 3600000, "6000:00", "100:00:00", "6000:00.0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatMinSec(c.ms), c.minSec) << c.ms;
    EXPECT_EQ(FormatHourMinSec(c.ms), c.hourMinSec) << c.ms;
    EXPECT_EQ(FormatMinSecTenths(c.ms), c.tenths) << c.ms;
  }
}

TEST(BaseTypeNames, SplitArtistTitle) {
  struct {
    const char* fileName;
    const char* artist;
    const char* title;
  } cases[] = {
      {"C:\\Music\\Abba - Waterloo.mp3", "Abba", "Waterloo"},
      {"/home/u/Music/Abba - Waterloo.mp3", "Abba", "Waterloo"},
      {"Abba-Waterloo.mp3", "Abba", "Waterloo"},
      {"My_Song.mp3", "My", "Song"},
      {"Song.mp3", "Song", ""},
      {"A%20B - C.mp3", "A B", "C"},
      {"A - B-C.mp3", "A", "B-C"},
      {"A_-_B_C.ogg", "A", "B C"},
      {"A _ B.mp3", "A", "B"},
      {"A_ B.mp3", "A", "B"},
      {"The.Band - Song.flac", "The.Band", "Song"},
      {"x - ", "x", ""},
      {"HTTP://radio/stream 30", "HTTP://radio/stream 30", ""},
  };
  for (const auto& c : cases) {
    QString artist = "stale", title = "stale";
    SplitArtistTitle(QString::fromLatin1(c.fileName), artist, title);
    EXPECT_EQ(artist, c.artist) << c.fileName;
    EXPECT_EQ(title, c.title) << c.fileName;
  }
  QString artist, title;
  SplitArtistTitle("A - " + QString(150, u'b') + ".mp3", artist, title);
  EXPECT_EQ(title, QString(100, u'b'));
  EXPECT_EQ(TrackDisplayName("/music/Abba - Waterloo.mp3"), "Abba - Waterloo");
  EXPECT_EQ(TrackDisplayName("mms://x/y 15"), "mms://x/y 15");
}

TEST(BaseTypeXml, EscapesTheFiveCharactersAndDropsNonXmlCodeUnits) {
  EXPECT_EQ(XmlEscape("Tom & Jerry's <Best>"), "Tom &amp; Jerry&#39;s &lt;Best&gt;");
  EXPECT_EQ(XmlEscape("\"q\""), "&quot;q&quot;");
  // A whole character outside the BMP stays; a lone surrogate half goes.
  EXPECT_EQ(XmlEscape(QString::fromUtf8("a\U0001F3B5b")), QString::fromUtf8("a\U0001F3B5b"));
  EXPECT_EQ(XmlEscape(QString("a") + QChar(0xD83C) + "b" + QChar(0xDFB5)), "ab");
  EXPECT_EQ(XmlEscape("a\tb\r\nc"), "a\tb\r\nc");
  EXPECT_EQ(XmlEscape(QString(QChar(0x01)) + QChar(0xFFFE) + QChar(0xFFFF) + "x" + QChar(0xFFFD)),
            QString("x") + QChar(0xFFFD));
  EXPECT_EQ(XmlEscape({}), QString());
  struct {
    char16_t c;
    bool ok;
  } chars[] = {{0x08, false},   {0x09, true},   {0x0A, true},   {0x0D, true},
               {0x1F, false},   {0x20, true},   {0xD7FF, true}, {0xD800, false},
               {0xDFFF, false}, {0xE000, true}, {0xFFFD, true}, {0xFFFE, false}};
  for (const auto& c : chars) EXPECT_EQ(IsXmlChar(c.c), c.ok) << int(c.c);
}

TEST(BaseTypeStreams, UrlAddressAndMinutes) {
  struct {
    const char* text;
    bool isUrl;
    const char* address;
    int64_t ms;
  } cases[] = {
      {"http://x", true, "http://x", 0},
      {"HTTP://x", true, "HTTP://x", 0},
      {"Ftp://host/a", true, "Ftp://host/a", 0},
      {"mms://x/y 15", true, "mms://x/y", 900000},
      {"mms://x/y", true, "mms://x/y", 0},
      {"http://x 30", true, "http://x", 1800000},
      {"http://x   7  ", true, "http://x", 420000},
      {"http://x abc", true, "http://x", 0},
      {" http://x", false, "", 0},
      {"https://x", false, "https://x", 0},
      {"C:\\music\\a.mp3", false, "C:\\music\\a.mp3", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsStreamUrl(c.text), c.isUrl) << c.text;
    EXPECT_EQ(StreamUrlAddress(c.text), c.address) << c.text;
    EXPECT_EQ(StreamUrlMinutes(c.text), c.ms) << c.text;
  }
}

TEST(BaseTypeAnsi, CopyToAnsiBufferConvertsAndCutsAtTheLastIndex) {
  platform::SetAnsiCodePage("CP1251");
  char field[30] = {};
  CopyToAnsiBuffer(QString::fromUtf8("Привет"), field, 29);
  EXPECT_EQ(QByteArray(field, 7), QByteArray("\xCF\xF0\xE8\xE2\xE5\xF2\0", 7));
  char year[4] = {};
  CopyToAnsiBuffer("199912", year, 3);
  EXPECT_EQ(QByteArray(year, 4), QByteArray("1999"));
  char guard[8] = {0, 0, 0, 0, 'G', 'G', 'G', 'G'};
  CopyToAnsiBuffer("abcdefgh", guard, 3);
  EXPECT_EQ(QByteArray(guard, 8), QByteArray("abcdGGGG"));
  platform::SetAnsiCodePage({});
}

class CopyFolderTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(FDir.isValid()); }
  QString P(const QString& rel) const { return FDir.filePath(rel); }
  void Write(const QString& rel, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(P(rel)).absolutePath());
    QFile f(P(rel));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
  }
  QByteArray Read(const QString& rel) const {
    QFile f(P(rel));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
  }
  QTemporaryDir FDir;
};

TEST_F(CopyFolderTest, CopiesTheTreeAndWithoutOverwriteLeavesExistingFilesUntouched) {
  Write("src/a.txt", "new a");
  Write("src/sub/deep/b.txt", "new b");
  Write("src/.hidden", "h");
  Write("dst/a.txt", "old a");
  EXPECT_TRUE(CopyFolder(P("src"), P("dst/"), false, true));
  EXPECT_EQ(Read("dst/a.txt"), "old a");
  EXPECT_EQ(Read("dst/sub/deep/b.txt"), "new b");
  EXPECT_EQ(Read("dst/.hidden"), "h");
  EXPECT_TRUE(CopyFolder(P("src/"), P("dst"), true, true));
  EXPECT_EQ(Read("dst/a.txt"), "new a");
  // Missing parents of the target are created; an empty source copies nothing and succeeds.
  ASSERT_TRUE(QDir().mkpath(P("empty")));
  EXPECT_TRUE(CopyFolder(P("empty"), P("x/y/z"), true, false));
  EXPECT_TRUE(QFileInfo(P("x/y/z")).isDir());
}

TEST_F(CopyFolderTest, FailuresReturnFalseOrRaiseWithTheFilePaths) {
  EXPECT_FALSE(CopyFolder(P("missing"), P("dst"), true, true));
  EXPECT_FALSE(QFileInfo::exists(P("dst")));
  Write("blocker", "");
  Write("src/a.txt", "a");
  EXPECT_FALSE(CopyFolder(P("src"), P("blocker/dst"), true, true));  // target cannot be created

  // A dangling link cannot be read: a failed copy of a file.
  ASSERT_TRUE(QFile::link(P("nowhere"), P("src/broken.txt")));
  EXPECT_FALSE(CopyFolder(P("src"), P("quiet"), true, false));
  // A failure stays a failure when entries copied after it succeed: a file that
  // cannot be read, and a sub-folder whose target is taken by a file.
  Write("early/0.txt", "0");
  ASSERT_TRUE(QFile::link(P("nowhere"), P("early/a-broken.txt")));
  Write("early/b.txt", "b");
  EXPECT_FALSE(CopyFolder(P("early"), P("early-copy"), true, false));
  EXPECT_EQ(Read("early-copy/b.txt"), "b");
  Write("nested/a/x.txt", "x");
  Write("nested/b.txt", "b");
  Write("nested-copy/a", "a file where the folder should go");
  EXPECT_FALSE(CopyFolder(P("nested"), P("nested-copy"), true, false));
  EXPECT_FALSE(CopyFolder(P("nested"), P("nested-copy"), true, true));
  EXPECT_EQ(Read("nested-copy/b.txt"), "b");
  try {
    CopyFolder(P("src"), P("loud"), true, true);
    ADD_FAILURE() << "no error raised";
  } catch (const EFileCopyError& e) {
    const QString expected =
        QStringLiteral("Cannot copy \"%1\" to \"%2\"").arg(P("src/broken.txt"), P("loud/broken.txt"));
    EXPECT_EQ(e.Message(), expected);
    EXPECT_EQ(QString::fromStdString(e.what()), expected);
  }
}

TEST_F(CopyFolderTest, ATargetInsideTheSourceOrALinkBackUpTheTreeDoesNotCopyForever) {
  Write("src/a.txt", "a");
  ASSERT_TRUE(QFile::link(P("src"), P("src/loop")));
  EXPECT_TRUE(CopyFolder(P("src"), P("src/backup"), true, true));
  EXPECT_EQ(Read("src/backup/a.txt"), "a");
  EXPECT_FALSE(QFileInfo::exists(P("src/backup/backup")));
  EXPECT_FALSE(QFileInfo::exists(P("src/backup/loop/loop")));
}

TEST(BaseTypeShell, VersionSpecialFoldersAndTrash) {
  EXPECT_EQ(GetFileVersionString(QCoreApplication::applicationFilePath()), QStringLiteral(AIRVANE_VERSION));
  QTemporaryDir dir;
  QFile other(dir.filePath("other.exe"));
  ASSERT_TRUE(other.open(QIODevice::WriteOnly));
  other.close();
  EXPECT_EQ(GetFileVersionString(other.fileName()), QString());
  EXPECT_EQ(GetFileVersionString(dir.filePath("missing")), QString());

  platform::SetUserDataFolder(dir.filePath("appdata"));
  EXPECT_EQ(GetSpecialFolder(CSIDL_APPDATA), dir.filePath("appdata") + "/");
  platform::SetUserDataFolder({});
  EXPECT_EQ(GetSpecialFolder(-5), QString());
  EXPECT_NE(DeleteToRecycleBin(dir.filePath("missing")), 0);
}

}  // namespace
