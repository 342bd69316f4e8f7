#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>

#include "APETag.h"
#include "ID3v1.h"
#include "ID3v2.h"
#include "TagFixtures.h"
#include "TagMessages.h"
#include "TrackInfo.h"

using namespace tagtest;

namespace {

class TrackInfo : public ::testing::Test {
 protected:
  QString Path(const QString& name) const { return FDir.filePath(name); }
  QString Make(const QString& name, const QByteArray& bytes) const {
    const QString path = Path(name);
    EXPECT_TRUE(WriteAll(path, bytes));
    return path;
  }
  QTemporaryDir FDir;
  const QByteArray FAudio = AudioBytes(2000);
};

QByteArray V2(const char* title, const char* artist, const char* album = nullptr) {
  QByteArray frames = Frame(3, "TIT2", Latin1Text(title)) + Frame(3, "TPE1", Latin1Text(artist));
  if (album) frames += Frame(3, "TALB", Latin1Text(album));
  return Id3v2Tag(3, frames, 256);
}

TID3v1Fields V1Of(const QString& path) {
  TID3v1Fields f;
  EXPECT_TRUE(ReadID3v1(path, f)) << path.toStdString();
  return f;
}

TID3v2 V2Of(const QString& path) {
  TID3v2 t;
  EXPECT_TRUE(t.ReadFromFile(path));
  return t;
}

void ExpectCustomDefaults(const TPlaylistEntry& e) {
  EXPECT_EQ(e.BPM, "");
  EXPECT_EQ(e.Rating, 0);
  EXPECT_EQ(e.Gender, 0);
  EXPECT_EQ(e.PlayCount, 0);
  for (int32_t v : {e.Intro, e.Outro, e.CueIn, e.CueOut, e.FadeIn, e.FadeOut, e.MixPoint, e.TrackLen})
    EXPECT_EQ(v, -1);
}

}  // namespace

TEST_F(TrackInfo, StandardFieldsComeFromOneTagByFileKind) {
  const QByteArray v1 = Id3v1Block("V1 Title", "V1 Artist", "V1 Album", "1999", "V1 Comment", 17);
  const QByteArray apeStd = ApeTag({{"title", "Ape Title"}, {"Artist", "Ape Artist"}, {"GENRE", "Jazz"}});
  struct TCase {
    const char* name;
    QByteArray bytes;
    bool result;
    TTagType tagtype;
    const char* title;
    const char* album;
    const char* genre;
  };
  const TCase cases[] = {
      {"a.mp3", V2("V2 Title", "V2 Artist") + FAudio + apeStd + v1, true, ttID3v2, "V2 Title", "", ""},
      {"b.mp3", FAudio + v1, true, ttID3v1, "V1 Title", "V1 Album", "Rock"},
      {"c.MP3", FAudio + apeStd, false, ttID3v2, "", "", ""},
      {"d.tta", FAudio + v1, true, ttID3v1, "V1 Title", "V1 Album", "Rock"},
      {"e.mp3", FAudio + Id3v1Block("T", "", "", "", "", 255), true, ttID3v1, "T", "", ""},
      {"line.in", V2("V2 Title", "V2 Artist") + FAudio + apeStd + v1, true, ttTag, "V1 Title", "V1 Album",
       "Rock"},
      {"g.ape", FAudio + apeStd + v1, true, ttTag, "Ape Title", "", "Jazz"},
      {"h.MPC", FAudio + apeStd, true, ttTag, "Ape Title", "", "Jazz"},
      {"i.mp+", FAudio, false, ttTag, "", "", ""},
      {"j.wav", V2("V2 Title", "V2 Artist") + FAudio + v1, false, ttTag, "", "", ""},
      {"k.ogg", V2("V2 Title", "V2 Artist") + FAudio + v1, false, ttTag, "", "", ""},
      {"l.flac", FAudio + apeStd, false, ttTag, "", "", ""},
      {"m.xyz", FAudio + v1, false, ttTag, "", "", ""},
  };
  for (const TCase& c : cases) {
    TPlaylistEntry e;
    e.title = "stale";
    const QString path = Make(c.name, c.bytes);
    EXPECT_EQ(ReadTrackInfo(path, e, nullptr, 0), c.result) << c.name;
    EXPECT_EQ(e.tagtype, c.tagtype) << c.name;
    EXPECT_EQ(e.title, c.title) << c.name;
    EXPECT_EQ(e.album, c.album) << c.name;
    EXPECT_EQ(e.genre, c.genre) << c.name;
    EXPECT_EQ(e.filename, path) << c.name;
    EXPECT_EQ(e.CueIn, 0) << c.name;  // custom fields are not read with flags 0
  }
  TPlaylistEntry e;
  ASSERT_TRUE(ReadTrackInfo(Path("a.mp3"), e, nullptr, 0));
  EXPECT_EQ(e.artist, "V2 Artist");
}

TEST_F(TrackInfo, CustomFieldsWithTheirDefaultsAndParsing) {
  const QString path = Make("song.WAV", FAudio + ApeTag({{"CueIn", "1500"},
                                                         {"cueout", "90000"},
                                                         {"CueOut", "1"},
                                                         {"PlayCount", "abc"},
                                                         {"Intro", "abc"},
                                                         {"Outro", "2147483648"},
                                                         {"FadeIn", "-2147483648"},
                                                         {"FadeOut", "+250"},
                                                         {"MixPoint", " 12"},
                                                         {"Rating", "7"},
                                                         {"Gender", "-1"},
                                                         {"BPM", "120.5"},
                                                         {"Language", "Français"},
                                                         {"AVLastPlayed", "2024-01-02 03:04:05"},
                                                         {"TrackLen", "215000"}}));
  TPlaylistEntry e;
  EXPECT_FALSE(ReadTrackInfo(path, e, nullptr, rfCustomFields));
  EXPECT_EQ(e.CueIn, 1500);
  EXPECT_EQ(e.CueOut, 90000);  // first key match, any letter case
  EXPECT_EQ(e.PlayCount, 0);
  EXPECT_EQ(e.Intro, -1);
  EXPECT_EQ(e.Outro, -1);
  EXPECT_EQ(e.FadeIn, INT32_MIN);
  EXPECT_EQ(e.FadeOut, 250);
  EXPECT_EQ(e.MixPoint, -1);
  EXPECT_EQ(e.Rating, 7);
  EXPECT_EQ(e.Gender, -1);
  EXPECT_EQ(e.BPM, "120.5");
  EXPECT_EQ(e.Language, QString::fromUtf8("Français"));
  EXPECT_EQ(e.DateLastPlayed, "2024-01-02 03:04:05");
  EXPECT_EQ(e.TrackLen, 215000);

  const QString none = Make("none.mp3", V2("T", "A") + FAudio);
  EXPECT_TRUE(ReadTrackInfo(none, e, nullptr, rfCustomFields));
  ExpectCustomDefaults(e);
}

TEST_F(TrackInfo, FlagsKeepEntryAndCustomOnly) {
  const QString path = Make("a.mp3", V2("Tag Title", "Tag Artist") + FAudio + ApeTag({{"Rating", "4"}}));
  TPlaylistEntry e;
  e.title = "Mine";
  e.time = 1234;
  e.CueIn = 77;
  e.BPM = "99";
  EXPECT_FALSE(ReadTrackInfo(path, e, nullptr, rfCustomOnly | rfKeepEntry));
  EXPECT_EQ(e.title, "Mine");
  EXPECT_EQ(e.time, 1234u);
  EXPECT_EQ(e.Rating, 4);
  EXPECT_EQ(e.CueIn, -1);
  EXPECT_EQ(e.BPM, "");

  EXPECT_FALSE(ReadTrackInfo(path, e, nullptr, rfCustomOnly));
  EXPECT_EQ(e.title, "");
  EXPECT_EQ(e.time, 0u);

  e = {};
  e.album = "Kept";
  EXPECT_TRUE(ReadTrackInfo(path, e, nullptr, rfKeepEntry));
  EXPECT_EQ(e.title, "Tag Title");
  EXPECT_EQ(e.album, "");  // read from the tag (which has none)
  EXPECT_EQ(e.CueIn, 0);

  TPlaylistEntry missing;
  missing.title = "x";
  EXPECT_FALSE(ReadTrackInfo(Path("missing.mp3"), missing, nullptr, rfCustomFields));
  TPlaylistEntry blank;
  blank.filename = Path("missing.mp3");
  EXPECT_EQ(missing, blank);
}

TEST_F(TrackInfo, TheReadTellsWhatItsOpenFoundOfTheFile) {
  const QByteArray tagged = V2("Tag Title", "Tag Artist") + FAudio + ApeTag({{"Rating", "4"}});
  const QByteArray untagged = FAudio;
  ASSERT_TRUE(QDir().mkpath(Path("folder.mp3")));
  const struct {
    const char* name;
    const QByteArray* bytes;  // nullptr: nothing is made under the name
    bool found;
    bool opened;
    int openError;
    int64_t size;
  } cases[] = {{"tagged.mp3", &tagged, true, true, 0, tagged.size()},
               {"untagged.mp3", &untagged, false, true, 0, untagged.size()},
               {"missing.mp3", nullptr, false, false, ENOENT, 0},
               {"folder.mp3", nullptr, false, false, EISDIR, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = c.bytes ? Make(c.name, *c.bytes) : Path(c.name);
    TPlaylistEntry e;
    TTrackFileStatus status;
    status.size = 99;
    EXPECT_EQ(ReadTrackInfo(path, e, nullptr, rfCustomFields, status), c.found);
    EXPECT_EQ(status.opened, c.opened);
    EXPECT_EQ(status.openError, c.openError);
    EXPECT_EQ(status.size, c.size);
    // The same record as the read without the status.
    TPlaylistEntry plain;
    ReadTrackInfo(path, plain, nullptr, rfCustomFields);
    EXPECT_EQ(e, plain);
  }
}

TEST_F(TrackInfo, InfoTextForMpegAndWav) {
  const QString mp3 = Path("a.mp3");
  ASSERT_TRUE(MakeMp3(mp3));
  const QString wav = Path("a.wav");
  ASSERT_TRUE(airvane::test::WriteWav16(wav, airvane::test::MakeTone(0.2)));
  char info[201] = {};
  TPlaylistEntry e;
  ReadTrackInfo(mp3, e, info, 0);
  EXPECT_TRUE(QByteArray(info).endsWith("   128kbit   44100Hz")) << info;
  EXPECT_TRUE(QByteArray(info).contains("Stereo")) << info;
  std::fill(std::begin(info), std::end(info), 0);
  ReadTrackInfo(wav, e, info, 0);
  EXPECT_STREQ(info, "Stereo   44100Hz   176.4kbps");
}

TEST_F(TrackInfo, MergeKeepsCurrentValuesOfEmptyFields) {
  const QByteArray v1 = Id3v1Block("Old", "Old Artist", "Old Album", "1990", "", 17);
  for (const int flags : {int(wfMerge | wfCustomFields), int(wfCustomFields)}) {
    const QString path = Make("a.mp3", V2("Old", "Old Artist", "Old Album") + FAudio + v1);
    TPlaylistEntry e;
    e.hastag = true;
    e.title = "New";
    e.genre = "Jazz";
    ASSERT_TRUE(WriteTrackInfo(path, e, flags));
    EXPECT_EQ(e.tagtype, ttID3v2);
    const TID3v2 v2 = V2Of(path);
    const TID3v1Fields b = V1Of(path);
    EXPECT_EQ(v2.Title(), "New");
    EXPECT_EQ(b.title, "New");
    EXPECT_EQ(b.genre, "Jazz");
    if (flags & wfMerge) {
      EXPECT_EQ(v2.Album(), "Old Album");
      EXPECT_EQ(v2.Artist(), "Old Artist");
      EXPECT_EQ(b.album, "Old Album");
      EXPECT_EQ(b.year, "1990");  // a field the record leaves empty keeps the block's value
    } else {
      EXPECT_EQ(v2.Album(), "");
      EXPECT_EQ(b.album, "");
      EXPECT_EQ(ReadAll(path).right(128).mid(63, 30), QByteArray(30, '\0'));
    }
  }
}

TEST_F(TrackInfo, HastagFalseRemovesBothId3Tags) {
  const QString path =
      Make("a.mp3", V2("T", "A") + FAudio + ApeTag({{"CueIn", "5"}}) + Id3v1Block("T", "A", "", "", "", 1));
  TPlaylistEntry e;
  e.CueIn = 10;
  EXPECT_TRUE(WriteTrackInfo(path, e, wfCustomFields));
  const QByteArray after = ReadAll(path);
  EXPECT_FALSE(after.startsWith("ID3"));
  EXPECT_TRUE(after.startsWith(FAudio));
  EXPECT_EQ(after.count("TAG") - after.count("APETAGEX"), 0);
  TPlaylistEntry back;
  EXPECT_FALSE(ReadTrackInfo(path, back, nullptr, rfCustomFields));
  EXPECT_EQ(back.CueIn, 10);
}

TEST_F(TrackInfo, CustomFieldsGoToTheApeTagOfEveryKind) {
  const QByteArray ape = ApeTag({{"BPM", "120"}, {"Other", "kept"}});
  const QString wav = Make("a.wav", FAudio);
  TPlaylistEntry e;
  e.hastag = true;
  e.title = "ignored";
  e.Intro = -1;
  e.CueIn = 1500;
  e.Language = QString::fromUtf8("Русский");
  EXPECT_TRUE(WriteTrackInfo(wav, e, wfCustomFields));
  TAPETag tag;
  tag.ReadFromFile(wav);
  const QByteArray after = ReadAll(wav);
  EXPECT_EQ(after, FAudio + tag.ComposeTag());
  const char* order[] = {"Rating", "Gender", "Language", "PlayCount", "Intro",    "Outro",
                         "CueIn",  "CueOut", "FadeIn",   "FadeOut",   "MixPoint", "TrackLen"};
  ASSERT_EQ(tag.pField.size(), std::size(order));
  for (size_t i = 0; i < std::size(order); ++i) EXPECT_EQ(tag.pField[i].Name, order[i]);
  EXPECT_EQ(tag.SeekField("Intro"), "-1");

  // An empty text removes its item; items of other keys stay.
  const QString mp3 = Make("b.mp3", FAudio + ape);
  e.BPM.clear();
  EXPECT_TRUE(WriteTrackInfo(mp3, e, wfCustomOnly));
  tag.ReadFromFile(mp3);
  EXPECT_EQ(tag.FindField("BPM"), nullptr);
  EXPECT_EQ(tag.SeekField("Other"), "kept");
  EXPECT_EQ(tag.SeekField("CueIn"), "1500");
  EXPECT_EQ(ReadAll(mp3).left(FAudio.size()), FAudio);  // no standard tag was written

  // Remove: only the custom items go, and the tag when nothing else is left.
  EXPECT_TRUE(WriteTrackInfo(wav, e, wfRemoveCustom));
  EXPECT_EQ(ReadAll(wav), FAudio);
  EXPECT_TRUE(WriteTrackInfo(mp3, e, wfRemoveCustom));
  EXPECT_EQ(ReadAll(mp3), FAudio + ApeTag({{"Other", "kept"}}));
}

TEST_F(TrackInfo, ApeFormatsKeepStandardItemsInTheSameTag) {
  const QString path =
      Make("a.ape", FAudio + ApeTag({{"Title", "Old"}, {"Album", "Keep"}, {"CueIn", "3"}, {"cueout", "4"}}));
  TPlaylistEntry e;
  e.title = "New";
  e.CueIn = 1500;
  ASSERT_TRUE(WriteTrackInfo(path, e, wfCustomFields));
  TPlaylistEntry back;
  ASSERT_TRUE(ReadTrackInfo(path, back, nullptr, rfCustomFields));
  EXPECT_EQ(back.title, "New");
  EXPECT_EQ(back.album, "Keep");
  EXPECT_EQ(back.CueIn, 1500);
  TAPETag tag;
  tag.ReadFromFile(path);
  EXPECT_EQ(tag.pField[0].Name, "Title");

  EXPECT_TRUE(WriteTrackInfo(path, e, wfRemoveCustom));
  ASSERT_TRUE(ReadTrackInfo(path, back, nullptr, rfCustomFields));
  EXPECT_EQ(back.title, "New");
  EXPECT_EQ(back.album, "Keep");
  ExpectCustomDefaults(back);
  tag.ReadFromFile(path);
  EXPECT_EQ(tag.pField.size(), 2u);

  // A tag left with nothing goes entirely.
  const QString bare = Make("b.mpc", FAudio + ApeTag({{"CueIn", "3"}}));
  EXPECT_TRUE(WriteTrackInfo(bare, e, wfRemoveCustom));
  EXPECT_EQ(ReadAll(bare), FAudio);
}

TEST_F(TrackInfo, FailedSaveIsReportedOnceAndChangesNothing) {
  int calls = 0;
  QString text, caption;
  SetTagMessageReporter([&](const QString& t, const QString& c) {
    if (c == "Error") {
      ++calls;
      text = t;
      caption = c;
    }
  });
  // An ID3v2 tag of a version this reader does not know is not replaced.
  const QString path = Make("a.mp3", QByteArray("ID3\x05\0\0\0\0\0\x10", 10) + QByteArray(16, 'x') + FAudio);
  TPlaylistEntry e;
  e.hastag = true;
  e.title = "T";
  e.CueIn = 42;
  const QByteArray before = ReadAll(path);
  EXPECT_FALSE(WriteTrackInfo(path, e, wfCustomFields));
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(text, "An error occured while saving tag information! (try to stop playback)");
  // One write, one outcome: the custom fields are not stored either.
  EXPECT_EQ(ReadAll(path), before);
  TTrackWriteReport report;
  EXPECT_FALSE(WriteTrackInfo(path, e, wfCustomFields, TTrackWriteOptions{}, &report));
  ASSERT_EQ(report.problems.size(), 1);
  EXPECT_TRUE(report.problems[0].contains("ID3v2")) << report.problems[0].toStdString();
  // The custom fields alone can be written.
  EXPECT_TRUE(WriteTrackInfo(path, e, wfCustomOnly));
  TPlaylistEntry back;
  ReadTrackInfo(path, back, nullptr, rfCustomFields);
  EXPECT_EQ(back.CueIn, 42);

  calls = 0;
  EXPECT_TRUE(WriteTrackInfo(Make("b.wav", FAudio), e, wfCustomFields));
  EXPECT_EQ(calls, 0);
  SetTagMessageReporter({});
}

TEST_F(TrackInfo, NonVorbisOggStillGetsCustomFields) {
  const QString path = Make("bad.ogg", FAudio + ApeTag({{"CueIn", "9"}}));
  TPlaylistEntry e;
  EXPECT_FALSE(ReadTrackInfo(path, e, nullptr, rfCustomFields));
  EXPECT_EQ(e.title, "");
  EXPECT_EQ(e.CueIn, 9);
}

// Every kind of write leaves the decoded audio identical, sample for sample.
TEST_F(TrackInfo, WritesNeverChangeTheAudio) {
  struct TStep {
    int flags;
    bool hastag;
    std::string title;
  };
  const TStep steps[] = {
      {wfCustomFields, true, "First"},                        // a new ID3v2 tag: rewrite
      {wfCustomFields, true, "Second, longer but in place"},  // in place
      {wfMerge | wfCustomFields, true, ""},                   // merge
      {wfCustomFields, true, std::string(3000, 'L')},         // grown past the padding: rewrite
      {wfCustomOnly, true, ""},
      {wfRemoveCustom, true, ""},
      {wfCustomFields, false, ""},  // both ID3 tags removed
  };
  for (const char* ext : {"mp3", "wav", "ogg", "flac", "wma"}) {
    const QString path = Path(QStringLiteral("a.") + ext);
    // Long enough that the bytes of the tags at the end stay small beside the
    // audio: FFmpeg drops the gapless information of an MP3 whose size differs
    // from its Xing header's by more than a sixteenth.
    ASSERT_TRUE(QString(ext) == "mp3" ? MakeMp3(path, 1.5) : MakeAudio(path, ext)) << ext;
    const std::vector<float> before = Decoded(path);
    ASSERT_FALSE(before.empty()) << ext;
    for (const TStep& s : steps) {
      TPlaylistEntry e;
      ReadTrackInfo(path, e, nullptr, rfCustomFields);
      e.hastag = s.hastag;
      if (!s.title.empty()) e.title = QString::fromStdString(s.title);
      e.CueIn = 100;
      WriteTrackInfo(path, e, s.flags);
      const std::vector<float> after = Decoded(path);
      ASSERT_EQ(after.size(), before.size()) << ext << " flags " << s.flags;
      const auto diff = std::mismatch(after.begin(), after.end(), before.begin());
      EXPECT_TRUE(diff.first == after.end())
          << ext << " flags " << s.flags << " title " << s.title.substr(0, 20) << ": sample "
          << (diff.first - after.begin()) << " differs";
    }
  }
}

TEST_F(TrackInfo, RemoveCustomKeepsTheStandardTagOfEveryKind) {
  for (const char* ext : {"mp3", "ogg", "flac", "wma"}) {
    const QString path = Path(QStringLiteral("r.") + ext);
    ASSERT_TRUE(QString(ext) == "mp3" ? MakeMp3(path) : MakeAudio(path, ext)) << ext;
    TPlaylistEntry e;
    e.hastag = true;
    e.title = QString::fromUtf8("Tïtle");
    e.artist = "Artist";
    e.CueIn = 1500;
    ASSERT_TRUE(WriteTrackInfo(path, e, wfCustomFields)) << ext;
    TPlaylistEntry back;
    ASSERT_TRUE(ReadTrackInfo(path, back, nullptr, rfCustomFields)) << ext;
    EXPECT_EQ(back.title, e.title) << ext;
    EXPECT_EQ(back.CueIn, 1500) << ext;
    const QByteArray withApe = ReadAll(path);
    EXPECT_TRUE(WriteTrackInfo(path, e, wfRemoveCustom)) << ext;
    ASSERT_TRUE(ReadTrackInfo(path, back, nullptr, rfCustomFields)) << ext;
    EXPECT_EQ(back.title, e.title) << ext;
    EXPECT_EQ(back.artist, "Artist") << ext;
    EXPECT_EQ(back.CueIn, -1) << ext;
    const QByteArray after = ReadAll(path);
    EXPECT_EQ(withApe.left(after.size() - (QString(ext) == "mp3" ? 128 : 0)),
              after.left(after.size() - (QString(ext) == "mp3" ? 128 : 0)))
        << ext << ": only the APE tag goes";
  }
}

TEST_F(TrackInfo, NamedPipeIsNoFileAndDoesNotBlock) {
  const QString pipe = Path("pipe.mp3");
  ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
  TPlaylistEntry e;
  EXPECT_FALSE(ReadTrackInfo(pipe, e, nullptr, rfCustomFields));
  e.hastag = true;
  e.title = "x";
  EXPECT_FALSE(WriteTrackInfo(pipe, e, wfCustomFields));
  // A custom-field step that cannot be done is a failure too.
  EXPECT_FALSE(WriteTrackInfo(Path("missing.wav"), e, wfRemoveCustom));
  EXPECT_FALSE(QFile::exists(Path("missing.wav")));
}

// The record has no track number: an ID3v1.1 track stays in the block on
// every write, and a new ID3v2 tag takes it as TRCK. The genre byte stays
// when the genre text is its name.
TEST_F(TrackInfo, Id3v1TrackAndGenreByteSurviveWrites) {
  QByteArray v1 = Id3v1Block("Old", "Who", "", "1999", "a comment of many letters", 13);
  v1[125] = 0;
  v1[126] = 7;
  const QString path = Make("a.mp3", FAudio + v1);
  TPlaylistEntry e;
  ASSERT_TRUE(ReadTrackInfo(path, e, nullptr, 0));
  EXPECT_EQ(e.genre, "Pop");
  e.hastag = true;
  e.title = "New";
  e.comment = QString(30, 'c');  // as long as the field: the track number needs its last two bytes
  ASSERT_TRUE(WriteTrackInfo(path, e, 0));
  const QByteArray block = ReadAll(path).right(128);
  EXPECT_EQ(block[126], 7);
  EXPECT_EQ(block[125], 0);
  EXPECT_EQ(uint8_t(block[127]), 13);
  EXPECT_EQ(block.mid(97, 28), QByteArray(28, 'c'));
  const TID3v2 v2 = V2Of(path);
  EXPECT_TRUE(v2.Exists());
  EXPECT_EQ(v2.TrackString(), "7");
  EXPECT_EQ(v2.Title(), "New");
  EXPECT_EQ(v2.Genre(), "Pop");
  // A second write keeps both.
  e.title = "Newer";
  ASSERT_TRUE(WriteTrackInfo(path, e, 0));
  EXPECT_EQ(ReadAll(path).right(128)[126], 7);
  EXPECT_EQ(V2Of(path).TrackString(), "7");

  // A genre the ID3v2 tag holds as a reference reads as its name, so the
  // byte of the block stays and the frame is not emptied.
  const QString referenced =
      Make("b.mp3", Id3v2Tag(3, Frame(3, "TIT2", Latin1Text("T")) + Frame(3, "TCON", Latin1Text("(13)")), 300) +
                        FAudio + Id3v1Block("T", "", "", "", "", 13));
  TPlaylistEntry r;
  ASSERT_TRUE(ReadTrackInfo(referenced, r, nullptr, rfCustomFields));
  EXPECT_EQ(r.genre, "Pop");
  r.hastag = true;
  r.title = "Edited";
  ASSERT_TRUE(WriteTrackInfo(referenced, r, wfCustomFields));
  const QByteArray after = ReadAll(referenced);
  EXPECT_EQ(uint8_t(after.right(128)[127]), 13);
  EXPECT_GE(after.indexOf(QByteArray("TCON") + SyncSafe(5) + QByteArray(2, '\0') + Latin1Text("(13)")), 0);
}
