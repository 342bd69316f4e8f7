#include <gtest/gtest.h>

#include <QFileInfo>

#include "CodePage.h"
#include "ID3v2.h"
#include "TagFile.h"
#include "TagFixtures.h"

using namespace tagtest;

namespace {

struct TReadCase {
  const char* name;
  QByteArray tag;
  const char* title;
  const char* artist;
  const char* album;
  const char* year;
  const char* genre;
  const char* comment;
};

TID3v2 ReadTag(const QByteArray& bytes) {
  TID3v2 tag;
  tagio::TMemorySource source(bytes);
  EXPECT_TRUE(tag.ReadFromSource(source));
  return tag;
}

// Offset of the first byte after the tag: where the audio starts.
int64_t TagEnd(const QByteArray& file) {
  TID3v2 tag;
  tagio::TMemorySource source(file);
  tag.ReadFromSource(source);
  return tag.Exists() ? tag.Size() : 0;
}

QByteArray Comm(const QByteArray& text) { return QByteArray("\0eng\0", 5) + text; }

}  // namespace

TEST(ID3v2Read, FieldsFollowTheFrameAndDecodingRules) {
  platform::SetAnsiCodePage("CP1252");
  const QByteArray pad(40, '\0');
  const TReadCase cases[] = {
      {"title and second title source",
       Id3v2Tag(3, Frame(3, "TIT2", Latin1Text("Song")) + Frame(3, "TIT1", Latin1Text("Group")) + pad),
       "Song", "", "", "", "", ""},
      {"second title source alone", Id3v2Tag(3, Frame(3, "TIT1", Latin1Text("Group"))), "Group", "", "", "",
       "", ""},
      {"second sources of artist, album, year",
       Id3v2Tag(4, Frame(4, "TOPE", Latin1Text("OA")) + Frame(4, "TOAL", Latin1Text("OL")) +
                       Frame(4, "TDRC", Utf8Text(" 2004 "))),
       "", "OA", "OL", "2004", "", ""},
      {"genre after the last parenthesis", Id3v2Tag(3, Frame(3, "TCON", Latin1Text("(17)Rock"))), "", "", "",
       "", "Rock", ""},
      {"numeric genre reference only", Id3v2Tag(3, Frame(3, "TCON", Latin1Text("(17)"))), "", "", "", "", "Rock",
       ""},
      {"genre reference with other text", Id3v2Tag(3, Frame(3, "TCON", Latin1Text("(80)Space"))), "", "", "", "",
       "Folk", ""},
      {"bare genre number", Id3v2Tag(4, Frame(4, "TCON", Latin1Text("13"))), "", "", "", "", "Pop", ""},
      {"genre text alone", Id3v2Tag(4, Frame(4, "TCON", Latin1Text("Synthwave"))), "", "", "", "", "Synthwave", ""},
      {"the later of two comments",
       Id3v2Tag(3,
                Frame(3, "COMM", Comm(QByteArray("first"))) + Frame(3, "COMM", Comm(QByteArray("second")))),
       "", "", "", "", "", "second"},
      {"comment with a UTF-16 description",
       Id3v2Tag(3, Frame(3, "COMM",
                         QByteArray("\x01"
                                    "eng",
                                    4) +
                             Utf16Text("Desc").mid(1) + Utf16Text("Wörds").mid(1))),
       "", "", "", "", "", "Wörds"},
      {"UTF-16 with byte-order mark, trimmed", Id3v2Tag(3, Frame(3, "TPE1", Utf16Text("  Åsa\t"))), "", "Åsa",
       "", "", "", ""},
      {"UTF-16 big-endian byte-order mark",
       Id3v2Tag(3, Frame(3, "TPE1", QByteArray("\x01\xFE\xFF\0A\0\xE9\0\0", 9))), "", "Aé", "", "", "", ""},
      {"UTF-8 up to its first zero",
       Id3v2Tag(4, Frame(4, "TALB", Utf8Text("Ünder") + QByteArray("\0junk", 5))), "", "", "Ünder", "", "",
       ""},
      {"legacy code page, encoding byte and zeros trimmed",
       Id3v2Tag(3, Frame(3, "TIT2", QByteArray("\0Caf\xE9\0\0", 7))), "Café", "", "", "", "", ""},
      {"version 2 frames",
       Id3v2Tag(2, Frame2("TT2", Latin1Text("Old")) + Frame2("TP1", Latin1Text("Two")) + pad), "Old", "Two",
       "", "", "", ""},
      {"padding ends the walk", Id3v2Tag(3, pad + Frame(3, "TIT2", Latin1Text("Hidden"))), "", "", "", "", "",
       ""},
      {"compressed frame is skipped",
       Id3v2Tag(3, Frame(3, "TIT2", Latin1Text("Packed"), '\x80') + Frame(3, "TIT1", Latin1Text("Plain"))),
       "Plain", "", "", "", "", ""},
      {"version 3 size stored little-endian",
       Id3v2Tag(3, QByteArray("TIT2\x05\0\0\0\0\0", 10) + Latin1Text("Tail") +
                       Frame(3, "TPE1", Latin1Text("Next")) + pad),
       "Tail", "Next", "", "", "", ""},
      {"version 4 size with top bits read as plain big-endian",
       Id3v2Tag(4, QByteArray("TXXX\0\0\x80\0\0\0", 10) + QByteArray(0x8000, 'x') +
                       Frame(4, "TIT2", Latin1Text("After"))),
       "After", "", "", "", "", ""},
      {"the comment without a description wins over a later described one",
       Id3v2Tag(3, Frame(3, "COMM", Comm(QByteArray("plain"))) +
                       Frame(3, "COMM", QByteArray("\0eng", 4) + QByteArray("iTunNORM\0 0000", 15))),
       "", "", "", "", "", "plain"},
  };
  for (const TReadCase& c : cases) {
    const TID3v2 tag = ReadTag(c.tag + AudioBytes(64));
    EXPECT_TRUE(tag.Exists()) << c.name;
    EXPECT_EQ(tag.Title(), QString::fromUtf8(c.title)) << c.name;
    EXPECT_EQ(tag.Artist(), QString::fromUtf8(c.artist)) << c.name;
    EXPECT_EQ(tag.Album(), QString::fromUtf8(c.album)) << c.name;
    EXPECT_EQ(tag.Year(), QString::fromUtf8(c.year)) << c.name;
    EXPECT_EQ(tag.Genre(), QString::fromUtf8(c.genre)) << c.name;
    EXPECT_EQ(tag.Comment(), QString::fromUtf8(c.comment)) << c.name;
  }
  platform::SetAnsiCodePage({});
}

TEST(ID3v2Read, HeaderSizeAndTrack) {
  const QByteArray tag = Id3v2Tag(3, Frame(3, "TRCK", Latin1Text("3/12")), 200);
  TID3v2 t = ReadTag(tag + AudioBytes(10));
  EXPECT_EQ(t.Size(), 200);
  EXPECT_EQ(t.OldTagSize(), 200);
  EXPECT_EQ(t.VersionID(), 3);
  EXPECT_EQ(t.Track(), 3);
  EXPECT_EQ(t.TrackString(), "3/12");

  // A footer adds ten bytes; a size beyond the file reads as 0.
  QByteArray withFooter = tag;
  withFooter[5] = 0x10;
  EXPECT_EQ(ReadTag(withFooter + AudioBytes(20)).Size(), 210);
  // A size past the end of a file cut short: the frames there are read, and
  // the tag is taken to end where they do.
  const TID3v2 cut = ReadTag(tag.left(150));
  EXPECT_EQ(cut.Size(), 10 + 10 + 5);
  EXPECT_EQ(cut.TrackString(), "3/12");
  EXPECT_FALSE(ReadTag(AudioBytes(100)).Exists());

  TID3v2 shortFile;
  tagio::TMemorySource nine(QByteArrayView("ID3\x03\0\0\0\0\0", 9));
  EXPECT_FALSE(shortFile.ReadFromSource(nine));
}

class ID3v2Save : public ::testing::Test {
 protected:
  QString Path(const char* name) const { return FDir.filePath(name); }
  QTemporaryDir FDir;
};

TEST_F(ID3v2Save, FitsInPlaceWhenTheOldTagIsLargeEnough) {
  const QString path = Path("a.mp3");
  const QByteArray frames =
      Frame(3, "TIT2", Latin1Text("Old")) + Frame(3, "TXXX", QByteArray(1000 - 23, 'x'));
  const QByteArray audio = AudioBytes(3000);
  ASSERT_TRUE(WriteAll(path, Id3v2Tag(3, frames, 4000) + audio));
  TID3v2 tag;
  ASSERT_TRUE(tag.ReadFromFile(path));
  tag.SetTitle("New");
  ASSERT_TRUE(tag.SaveToFile(path));
  const QByteArray after = ReadAll(path);
  EXPECT_EQ(after.size(), 4000 + audio.size());
  EXPECT_EQ(after.mid(4000), audio);
  EXPECT_EQ(ReadTag(after).Title(), "New");
  EXPECT_EQ(ReadTag(after).VersionID(), 4);
}

TEST_F(ID3v2Save, RewriteAddsTheTagsOwnLengthPlus2048OfPadding) {
  const QString path = Path("a.mp3");
  const QByteArray audio = AudioBytes(5000);
  ASSERT_TRUE(WriteAll(path, audio));
  TID3v2 tag;
  ASSERT_TRUE(tag.ReadFromFile(path));
  // 10 bytes of header, one frame of 10 + 5 bytes, plus 2 bytes per title
  // character: fields that are empty add no frame.
  tag.SetTitle(QString(137, QLatin1Char('T')));
  TTagInfo none;
  tagio::TMemorySource empty(audio);
  TID3v2::ReadTagInfo(empty, none, true);
  ASSERT_EQ(tag.ComposeFrames(none).size(), 299);
  ASSERT_TRUE(tag.SaveToFile(path));
  const QByteArray after = ReadAll(path);
  EXPECT_EQ(TagEnd(after), 299 + 299 + 2048);
  EXPECT_EQ(after.size(), audio.size() + 2646);
  EXPECT_EQ(after.mid(2646), audio);
  EXPECT_FALSE(QFile::exists(path + "~"));

  // A tag that has grown past its old size is rewritten again.
  ASSERT_TRUE(tag.ReadFromFile(path));
  tag.SetComment(QString(2000, 'c'));
  ASSERT_TRUE(tag.SaveToFile(path));
  const QByteArray grown = ReadAll(path);
  EXPECT_GT(TagEnd(grown), 2646);
  EXPECT_EQ(grown.mid(TagEnd(grown)), audio);
  EXPECT_EQ(ReadTag(grown).Comment(), QString(2000, 'c'));
}

TEST_F(ID3v2Save, KeepsOtherFramesWholeAfterTheKnownOnes) {
  const QString path = Path("a.mp3");
  const QByteArray txxx = Frame(3, "TXXX", QByteArray("\0Mood\0calm", 10));
  QByteArray picture("\0image/png\0\x03\0", 13);
  picture += AudioBytes(600000);  // more than a read keeps in memory
  const QByteArray apic = Frame(3, "APIC", picture);
  const QByteArray audio = AudioBytes(1000);
  ASSERT_TRUE(WriteAll(
      path,
      Id3v2Tag(3, Frame(3, "COMM", Comm("one")) + txxx + Frame(3, "COMM", Comm("two")) + apic) + audio));
  TID3v2 tag;
  ASSERT_TRUE(tag.ReadFromFile(path));
  EXPECT_EQ(tag.Comment(), "two");
  tag.SetComment("");
  ASSERT_TRUE(tag.SaveToFile(path));

  const QByteArray after = ReadAll(path);
  EXPECT_EQ(after.mid(TagEnd(after)), audio);
  // Version 4 frames carry synchronisation-safe sizes.
  auto asV4 = [](const QByteArray& frame) {
    return frame.left(4) + SyncSafe(uint32_t(frame.size() - 10)) + QByteArray(2, '\0') + frame.mid(10);
  };
  // Frames keep their order; of two comments in the same language without a
  // description, the one shown is the one written and the other goes.
  const qsizetype at = after.indexOf(asV4(txxx));
  ASSERT_GT(at, 0);
  const QByteArray comm = QByteArray("\x01"
                                     "eng\xFF\xFE\0\0\xFF\xFE\0\0",
                                     12);
  const qsizetype commAt = after.indexOf(QByteArray("COMM") + SyncSafe(12) + QByteArray(2, '\0') + comm);
  EXPECT_EQ(commAt, at + txxx.size());
  EXPECT_EQ(after.indexOf(asV4(apic)), commAt + 22);
  EXPECT_EQ(after.count("COMM"), 1);
  EXPECT_EQ(ReadTag(after).Comment(), "");
}

TEST_F(ID3v2Save, VersionTwoTagBecomesVersionFour) {
  const QString path = Path("a.mp3");
  const QByteArray audio = AudioBytes(800);
  ASSERT_TRUE(WriteAll(
      path, Id3v2Tag(2, Frame2("TT2", Latin1Text("Old")) + Frame2("TAL", Latin1Text("Alb")), 100) + audio));
  TID3v2 tag;
  ASSERT_TRUE(tag.ReadFromFile(path));
  EXPECT_EQ(tag.Album(), "Alb");
  tag.SetArtist("Who");
  ASSERT_TRUE(tag.SaveToFile(path));
  const QByteArray after = ReadAll(path);
  const TID3v2 back = ReadTag(after);
  EXPECT_EQ(back.VersionID(), 4);
  EXPECT_EQ(back.Title(), "Old");
  EXPECT_EQ(back.Artist(), "Who");
  EXPECT_EQ(back.Album(), "Alb");
  EXPECT_EQ(after.mid(TagEnd(after)), audio);
}

TEST_F(ID3v2Save, PlacementFollowsTheFileNotAnEarlierRead) {
  const QString big = Path("big.mp3");
  const QString small = Path("small.mp3");
  const QByteArray audio = AudioBytes(4000);
  ASSERT_TRUE(WriteAll(big, Id3v2Tag(3, Frame(3, "TIT2", Latin1Text("Big")), 3000) + audio));
  ASSERT_TRUE(WriteAll(small, Id3v2Tag(3, Frame(3, "TIT2", Latin1Text("Small"))) + audio));
  TID3v2 tag;
  ASSERT_TRUE(tag.ReadFromFile(big));
  ASSERT_TRUE(tag.SaveToFile(small));
  const QByteArray after = ReadAll(small);
  EXPECT_EQ(after.mid(TagEnd(after)), audio);
  EXPECT_EQ(ReadTag(after).Title(), "Big");
}

TEST_F(ID3v2Save, APlantedTildeNameIsNeverWrittenThrough) {
  const QString path = Path("a.mp3");
  const QString victim = Path("victim");
  const QByteArray audio = AudioBytes(2000);
  ASSERT_TRUE(WriteAll(path, audio));
  ASSERT_TRUE(WriteAll(victim, "precious"));
  // The temporary name of earlier versions, planted as a link to another file.
  ASSERT_TRUE(QFile::link(victim, path + "~"));
  TID3v2 tag;
  ASSERT_TRUE(tag.ReadFromFile(path));
  tag.SetTitle("X");
  ASSERT_TRUE(tag.SaveToFile(path));
  EXPECT_EQ(ReadTag(ReadAll(path)).Title(), "X");
  EXPECT_TRUE(ReadAll(path).endsWith(audio));
  EXPECT_EQ(ReadAll(victim), "precious");
  EXPECT_TRUE(QFileInfo(path + "~").isSymLink());
  EXPECT_FALSE(QFileInfo(path).isSymLink());
  EXPECT_FALSE(tag.SaveToFile(Path("missing.mp3")));
  EXPECT_FALSE(QFile::exists(Path("missing.mp3")));
}

TEST_F(ID3v2Save, ReadOnlyFileIsMadeWritable) {
  const QString path = Path("a.mp3");
  ASSERT_TRUE(WriteAll(path, AudioBytes(500)));
  ASSERT_TRUE(QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup));
  TID3v2 tag;
  tag.SetTitle("T");
  ASSERT_TRUE(tag.SaveToFile(path));
  EXPECT_TRUE(QFile::permissions(path) & QFile::WriteOwner);
  EXPECT_TRUE(QFile::permissions(path) & QFile::ReadGroup);
}

TEST_F(ID3v2Save, RemoveCutsTheTagOnly) {
  const QString path = Path("a.mp3");
  const QByteArray audio = AudioBytes(700);
  ASSERT_TRUE(WriteAll(path, Id3v2Tag(4, Frame(4, "TIT2", Latin1Text("T")), 512) + audio));
  TID3v2 tag;
  EXPECT_TRUE(tag.RemoveFromFile(path));
  EXPECT_EQ(ReadAll(path), audio);
  EXPECT_FALSE(tag.RemoveFromFile(path));
  EXPECT_EQ(ReadAll(path), audio);
}

TEST_F(ID3v2Save, RewriteThroughALinkReplacesTheFileItNames) {
  const QString real = Path("real.mp3");
  const QString link = Path("link.mp3");
  const QByteArray audio = AudioBytes(900);
  ASSERT_TRUE(WriteAll(real, audio));
  ASSERT_TRUE(QFile::link(real, link));
  TID3v2 tag;
  tag.SetTitle("Linked");
  ASSERT_TRUE(tag.SaveToFile(link));
  EXPECT_TRUE(QFileInfo(link).isSymLink());
  EXPECT_EQ(ReadTag(ReadAll(real)).Title(), "Linked");
  EXPECT_TRUE(ReadAll(real).endsWith(audio));
  EXPECT_TRUE(tag.RemoveFromFile(link));
  EXPECT_TRUE(QFileInfo(link).isSymLink());
  EXPECT_EQ(ReadAll(real), audio);
}

TEST_F(ID3v2Save, ATagCutShortIsReplacedNotPrecededByASecondOne) {
  const QString path = Path("a.mp3");
  // The header promises 100000 bytes; the file ends after two frames.
  QByteArray tag = Id3v2Tag(3, Frame(3, "TIT2", Latin1Text("Cut")) + Frame(3, "TPE1", Latin1Text("Short")));
  tag.replace(6, 4, SyncSafe(100000));
  ASSERT_TRUE(WriteAll(path, tag));
  TID3v2 read;
  ASSERT_TRUE(read.ReadFromFile(path));
  EXPECT_EQ(read.Title(), "Cut");
  EXPECT_EQ(read.Artist(), "Short");
  read.SetTitle("Whole");
  ASSERT_TRUE(read.SaveToFile(path));
  const QByteArray after = ReadAll(path);
  EXPECT_EQ(after.count("ID3"), 1);
  const TID3v2 back = ReadTag(after);
  EXPECT_EQ(back.Title(), "Whole");
  EXPECT_EQ(back.Artist(), "Short");
  EXPECT_EQ(after.size(), back.Size());
}
