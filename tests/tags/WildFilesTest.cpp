// Files as other taggers and encoders leave them: what we read agrees with
// mutagen, and a title edit leaves every other frame, comment, item and
// attribute as mutagen saw it, and the decoded audio as it was.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <functional>

#include "APETag.h"
#include "OggFlacWmaTestKit.h"
#include "TagFixtures.h"
#include "TrackInfo.h"
#include "WMAfile.h"

using namespace tagtest;

namespace {

// Every tag of a file as mutagen sees it, as JSON; keys named in the
// arguments (any case) are left out. "shown" holds the six fields as the
// taggers display them.
const char kDump[] = R"PY(
import sys, json, mutagen
from mutagen.id3 import ID3
from mutagen.apev2 import APEv2
path = sys.argv[1]
skip = set(a.lower() for a in sys.argv[2:])
out = {}
shown = {}
try:
    t = ID3(path)
    d = {}
    for k, f in t.items():
        if k.split(':')[0].lower() in skip:
            continue
        # A picture's image format is spelled differently by the versions.
        d[k] = repr((f.type, f.desc, f.data)) if k.startswith('APIC') else repr(f)
    out['id3'] = d
    shown['title'] = str(t['TIT2'].text[0]) if 'TIT2' in t else ''
    shown['artist'] = str(t['TPE1'].text[0]) if 'TPE1' in t else ''
    shown['genre'] = t['TCON'].genres[0] if 'TCON' in t and t['TCON'].genres else ''
    comms = [f for f in t.getall('COMM') if f.desc == '']
    shown['comment'] = comms[-1].text[0] if comms and comms[-1].text else ''
except Exception:
    pass
try:
    a = APEv2(path)
    out['ape'] = {k: repr(v) for k, v in a.items() if k.lower() not in skip}
except Exception:
    pass
f = mutagen.File(path)
if f is not None and f.tags is not None and not isinstance(f.tags, (ID3, APEv2)):
    tags = f.tags
    if hasattr(tags, 'as_dict') and type(tags).__name__ == 'ASFTags':
        out['asf'] = {k: [repr(v) for v in vs] for k, vs in tags.as_dict().items() if k.lower() not in skip}
        shown['title'] = str(tags['Title'][0]) if 'Title' in tags else ''
        shown['artist'] = str(tags['Author'][0]) if 'Author' in tags else ''
    else:
        out['vc'] = [[k, v] for k, v in tags if k.lower() not in skip]
        first = lambda n: next((v for k, v in tags if k.lower() == n), '')
        shown['title'] = first('title')
        shown['artist'] = first('artist')
    if hasattr(f, 'pictures'):
        out['pictures'] = [p.data.hex() for p in f.pictures]
out['shown'] = shown
print(json.dumps(out, sort_keys=True))
)PY";

QJsonObject Dump(const QString& path, const QStringList& skip = {}) {
  const tagkit::TRun r = tagkit::Mutagen(kDump, QStringList{path} + skip);
  EXPECT_EQ(r.exitCode, 0) << r.err.constData();
  return QJsonDocument::fromJson(r.out).object();
}

bool RunPython(const QString& script, const QString& path) {
  const tagkit::TRun r = tagkit::Mutagen(script, {path});
  EXPECT_EQ(r.exitCode, 0) << r.err.constData();
  return r.exitCode == 0;
}

QByteArray Comm(const char* lang, const QByteArray& desc, const QByteArray& text) {
  return QByteArray(1, '\0') + QByteArray(lang, 3) + desc + '\0' + text;
}

QByteArray Unsync(const QByteArray& data) {
  QByteArray out;
  for (qsizetype i = 0; i < data.size(); ++i) {
    out += data[i];
    if (uint8_t(data[i]) == 0xFF && (i + 1 == data.size() || uint8_t(data[i + 1]) >= 0xE0 || data[i + 1] == 0))
      out += '\0';
  }
  return out;
}

struct TWildCase {
  const char* name;
  const char* ext;
  // Turns the encoded file at path into the fixture.
  std::function<bool(const QString& path)> make;
  QString title, artist, genre, comment;  // what both readers show
};

class WildFiles : public ::testing::TestWithParam<TWildCase> {
 protected:
  QTemporaryDir FDir;
};

// The tag as the case's file holds it before the audio.
bool PrependTag(const QString& path, const QByteArray& tag, const QByteArray& tail = {}) {
  const QByteArray audio = ReadAll(path);
  return !audio.isEmpty() && WriteAll(path, tag + audio + tail);
}

const QByteArray kPicture = QByteArray("\x89PNG\r\n\x1a\n", 8) + AudioBytes(700);

std::vector<TWildCase> Cases() {
  std::vector<TWildCase> cases;
  // Version 2 frames and their counterparts, the date in two frames.
  cases.push_back({"id3v22", "mp3",
                   [](const QString& p) {
                     const QByteArray frames =
                         Frame2("TT2", Latin1Text("Old")) + Frame2("TP1", Latin1Text("Band")) +
                         Frame2("TP2", Latin1Text("Album Artist")) + Frame2("TPA", Latin1Text("1/2")) +
                         Frame2("TBP", Latin1Text("128")) + Frame2("TCP", Latin1Text("1")) +
                         Frame2("ULT", QByteArray("\0engdesc\0la la la", 17)) + Frame2("TYE", Latin1Text("2004")) +
                         Frame2("TDA", Latin1Text("1503")) + Frame2("TIM", Latin1Text("1230")) +
                         Frame2("TCO", Latin1Text("(13)")) + Frame2("PIC", QByteArray("\0PNG\x03pic\0", 9) + kPicture);
                     return PrependTag(p, Id3v2Tag(2, frames, 3000));
                   },
                   "Old", "Band", "Pop", ""});
  // Extended headers of versions 3 and 4.
  cases.push_back({"id3v23 extended header", "mp3",
                   [](const QString& p) {
                     const QByteArray ext = Be32(6) + QByteArray(6, '\0');
                     QByteArray tag = Id3v2Tag(3, ext + Frame(3, "TIT2", Latin1Text("Ext3")) +
                                                      Frame(3, "TPE1", Latin1Text("Who")), 400);
                     tag[5] = 0x40;
                     return PrependTag(p, tag);
                   },
                   "Ext3", "Who", "", ""});
  cases.push_back({"id3v24 extended header", "mp3",
                   [](const QString& p) {
                     const QByteArray ext = SyncSafe(6) + QByteArray("\x01\0", 2);
                     QByteArray tag = Id3v2Tag(4, ext + Frame(4, "TIT2", Utf8Text("Ext4")) +
                                                      Frame(4, "TCON", Latin1Text("13")), 400);
                     tag[5] = 0x40;
                     return PrependTag(p, tag);
                   },
                   "Ext4", "", "Pop", ""});
  // Unsynchronisation: the whole tag in version 3, per frame (with a data length indicator) in version 4.
  cases.push_back({"id3v23 unsynchronised", "mp3",
                   [](const QString& p) {
                     const QByteArray frames = Frame(3, "TIT2", Latin1Text("Sync")) +
                                               Frame(3, "TPE1", Utf16Text(QString(QChar(0xE0FF)) + "x")) +
                                               Frame(3, "PRIV", QByteArray("o\0\xFF\xE0\xFF", 5));
                     QByteArray body = Unsync(frames);
                     body.resize(500, '\0');
                     QByteArray tag = QByteArray("ID3\x03\0\x80", 6) + SyncSafe(uint32_t(body.size())) + body;
                     return PrependTag(p, tag);
                   },
                   "Sync", QString(QChar(0xE0FF)) + "x", "", ""});
  cases.push_back({"id3v24 unsynchronised frames", "mp3",
                   [](const QString& p) {
                     const QByteArray text = QByteArray("\x01\xFF\xFE", 3) + QByteArray("\xFF\xE0x\0\0\0", 6);
                     const QByteArray data = SyncSafe(uint32_t(text.size())) + Unsync(text);
                     const QByteArray frame = QByteArray("TPE1", 4) + SyncSafe(uint32_t(data.size())) +
                                              QByteArray("\0\x03", 2) + data;
                     return PrependTag(p, Id3v2Tag(4, Frame(4, "TIT2", Latin1Text("Frames")) + frame, 400));
                   },
                   "Frames", QString(QChar(0xE0FF)) + "x", "", ""});
  // Comments of several descriptions and languages, links, genre references, an ID3v1.1 track.
  cases.push_back({"comments and links", "mp3",
                   [](const QString& p) {
                     const QByteArray frames =
                         Frame(3, "TIT2", Latin1Text("Old")) + Frame(3, "COMM", Comm("eng", "", "shown")) +
                         Frame(3, "COMM", Comm("deu", "", "gezeigt")) +
                         Frame(3, "COMM", Comm("eng", "iTunNORM", " 0000 0001")) +
                         Frame(3, "COMM", Comm("eng", "ID3v1 Comment", "v1")) +
                         Frame(3, "WXXX", QByteArray("\0home\0http://a.example/", 24)) +
                         Frame(3, "WXXX", QByteArray("\0shop\0http://b.example/", 24)) +
                         Frame(3, "WOAR", "http://c.example/") + Frame(3, "TCON", Latin1Text("(80)Space")) +
                         Frame(3, "TSOP", Latin1Text("Sort")) + Frame(3, "TCMP", Latin1Text("1")) +
                         Frame(3, "USLT", QByteArray("\0eng\0words", 10)) +
                         Frame(3, "APIC", QByteArray("\0image/png\0\x03\0", 13) + kPicture);
                     return PrependTag(p, Id3v2Tag(3, frames, 4000), Id3v1Block("Old", "", "", "", "c", 80));
                   },
                   "Old", "", "Folk", "gezeigt"});
  // APEv2 with capital keys from another tool, a binary cover item, before Lyrics3v2 and ID3v1.
  cases.push_back({"ape capitals and lyrics3", "mp3",
                   [](const QString& p) {
                     if (!RunPython("import sys\nfrom mutagen.apev2 import APEv2, APEValue, BINARY\n"
                                    "t = APEv2()\nt['TITLE'] = 'Ape'\nt['CUEIN'] = '100'\n"
                                    "t['REPLAYGAIN_TRACK_GAIN'] = '-3.1 dB'\n"
                                    "t['Cover Art (Front)'] = APEValue(b'c.png\\x00' + b'\\x89PNG' * 50, BINARY)\n"
                                    "t.save(sys.argv[1])",
                                    p))
                       return false;
                     const QByteArray fields = "IND0000210EAL00004Alb!";
                     const QByteArray lyrics = "LYRICSBEGIN" + fields;
                     const QByteArray size = QByteArray::number(lyrics.size()).rightJustified(6, '0');
                     return PrependTag(p, Id3v2Tag(3, Frame(3, "TIT2", Latin1Text("Old")), 300),
                                       lyrics + size + "LYRICS200" + Id3v1Block("Old", "", "", "", "", 255));
                   },
                   "Old", "", "", ""});
  // FLAC with two artists and a picture; Ogg with two comments.
  cases.push_back({"flac two artists", "flac",
                   [](const QString& p) {
                     return RunPython("import sys\nfrom mutagen.flac import FLAC, Picture\nf = FLAC(sys.argv[1])\n"
                                      "f['TITLE'] = 'Old'\nf['ARTIST'] = ['One', 'Two']\n"
                                      "f['REPLAYGAIN_TRACK_GAIN'] = '-2 dB'\np = Picture()\np.type = 3\n"
                                      "p.mime = 'image/png'\np.data = b'\\x89PNG' * 100\nf.add_picture(p)\nf.save()",
                                      p);
                   },
                   "Old", "One", "", ""});
  cases.push_back({"ogg vorbis", "ogg",
                   [](const QString& p) {
                     return RunPython("import sys\nfrom mutagen.oggvorbis import OggVorbis\nf = OggVorbis(sys.argv[1])\n"
                                      "f['title'] = 'Old'\nf['Artist'] = 'Cased'\nf['COMMENT'] = ['a', 'b']\nf.save()",
                                      p);
                   },
                   "Old", "Cased", "", "b"});
  // WMA whose track number is stored as a number.
  cases.push_back({"wma numeric track", "wma",
                   [](const QString& p) {
                     return RunPython("import sys\nfrom mutagen.asf import ASF, ASFDWordAttribute\n"
                                      "f = ASF(sys.argv[1])\nf['Title'] = 'Old'\nf['Author'] = 'Who'\n"
                                      "f['WM/TrackNumber'] = [ASFDWordAttribute(7)]\n"
                                      "f['WM/AlbumArtist'] = 'Various'\nf.save()",
                                      p);
                   },
                   "Old", "Who", "", ""});
  return cases;
}

}  // namespace

TEST_P(WildFiles, ReadAgreesAndATitleEditChangesNothingElse) {
  TAGKIT_NEED_MUTAGEN();
  const TWildCase& c = GetParam();
  const QString path = FDir.filePath(QStringLiteral("f.%1").arg(c.ext));
  ASSERT_TRUE(MakeAudio(path, c.ext));
  ASSERT_TRUE(c.make(path)) << c.name;
  const std::vector<float> audio = Decoded(path);
  ASSERT_FALSE(audio.empty());

  TPlaylistEntry e;
  ReadTrackInfo(path, e, nullptr, rfCustomFields);
  const QJsonObject before = Dump(path, {"TIT2", "TITLE"});
  const QJsonObject shown = before["shown"].toObject();
  EXPECT_EQ(e.title, c.title);
  EXPECT_EQ(e.artist, c.artist);
  EXPECT_EQ(e.genre, c.genre);
  EXPECT_EQ(e.comment, c.comment);
  EXPECT_EQ(shown["title"].toString(), c.title);
  EXPECT_EQ(shown["artist"].toString(), c.artist);
  if (shown.contains("genre")) {
    EXPECT_EQ(shown["genre"].toString(), c.genre);
    EXPECT_EQ(shown["comment"].toString(), c.comment);
  }

  TPlaylistEntry edit;
  edit.hastag = true;
  edit.title = QStringLiteral("New title");
  TTrackWriteOptions options;
  options.fields = tfTitle;
  TTrackWriteReport report;
  ASSERT_TRUE(WriteTrackInfo(path, edit, 0, options, &report)) << report.problems.join("; ").toStdString();
  EXPECT_TRUE(report.droppedFrames.isEmpty()) << report.droppedFrames.join(",").toStdString();

  QJsonObject after = Dump(path, {"TIT2", "TITLE"});
  EXPECT_EQ(after["shown"].toObject()["title"].toString(), "New title");
  after.remove("shown");
  QJsonObject expected = before;
  expected.remove("shown");
  EXPECT_EQ(after, expected) << QJsonDocument(after).toJson().constData() << "\nwas\n"
                             << QJsonDocument(expected).toJson().constData();
  EXPECT_EQ(Decoded(path), audio);
  TPlaylistEntry back;
  ReadTrackInfo(path, back, nullptr, rfCustomFields);
  EXPECT_EQ(back.title, "New title");
  EXPECT_EQ(back.artist, c.artist);
  EXPECT_EQ(back.genre, c.genre);
  EXPECT_EQ(back.comment, c.comment);
  EXPECT_EQ(back.CueIn, e.CueIn);
}

INSTANTIATE_TEST_SUITE_P(Taggers, WildFiles, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<TWildCase>& info) {
                           QString n = QString::fromLatin1(info.param.name);
                           n.replace(QRegularExpression("[^A-Za-z0-9]"), "_");
                           return n.toStdString();
                         });

TEST(WildFilesEdits, SettingAFieldReplacesEveryValueOfIt) {
  TAGKIT_NEED_MUTAGEN();
  QTemporaryDir dir;
  const QString path = dir.filePath("a.flac");
  ASSERT_TRUE(MakeAudio(path, "flac"));
  ASSERT_TRUE(RunPython("import sys\nfrom mutagen.flac import FLAC\nf = FLAC(sys.argv[1])\n"
                        "f['ARTIST'] = ['One', 'Two']\nf.save()",
                        path));
  TPlaylistEntry e;
  e.artist = "Only";
  TTrackWriteOptions options;
  options.fields = tfArtist;
  ASSERT_TRUE(WriteTrackInfo(path, e, 0, options, nullptr));
  const tagkit::TRun r =
      tagkit::Mutagen("import sys\nfrom mutagen.flac import FLAC\nprint(FLAC(sys.argv[1])['ARTIST'])", {path});
  EXPECT_EQ(r.out.trimmed(), "['Only']");
  EXPECT_FALSE(ReadAll(path).contains("APETAGEX"));
}

TEST(WildFilesEdits, WmaNumbersStayNumbersWhenWrittenBack) {
  TAGKIT_NEED_MUTAGEN();
  QTemporaryDir dir;
  const QString path = dir.filePath("a.wma");
  ASSERT_TRUE(MakeAudio(path, "wma"));
  ASSERT_TRUE(RunPython("import sys\nfrom mutagen.asf import ASF, ASFDWordAttribute\nf = ASF(sys.argv[1])\n"
                        "f['WM/Track'] = [ASFDWordAttribute(4)]\nf.save()",
                        path));
  TWMA wma;
  ASSERT_TRUE(wma.LoadFromFile(path));
  EXPECT_EQ(wma.Track(), "4");
  wma.SetText(TWMA::slTrack, "5");
  ASSERT_TRUE(wma.SaveToFile(path));
  const tagkit::TRun r =
      tagkit::Mutagen("import sys\nfrom mutagen.asf import ASF\nprint(repr(ASF(sys.argv[1])['WM/Track'][0]))", {path});
  EXPECT_EQ(r.out.trimmed(), "ASFDWordAttribute(5)");
}

TEST(WildFilesEdits, RemovingTheCustomFieldsKeepsEveryOtherItem) {
  TAGKIT_NEED_MUTAGEN();
  for (const char* ext : {"wv", "mp3"}) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.%1").arg(ext));
    ASSERT_TRUE(MakeAudio(path, ext)) << ext;
    ASSERT_TRUE(RunPython("import sys\nfrom mutagen.apev2 import APEv2\nt = APEv2()\nt['Title'] = 'Kept'\n"
                          "t['Artist'] = 'Also'\nt['REPLAYGAIN_TRACK_GAIN'] = '-4.0 dB'\nt['CUEIN'] = '120'\n"
                          "t['Intro'] = '50'\nt['bpm'] = '99'\nt.save(sys.argv[1])",
                          path));
    const std::vector<float> audio = Decoded(path);
    TPlaylistEntry e;
    ASSERT_TRUE(WriteTrackInfo(path, e, wfRemoveCustom)) << ext;
    const tagkit::TRun r = tagkit::Mutagen(
        "import sys\nfrom mutagen.apev2 import APEv2\nprint(sorted((k, str(v)) for k, v in APEv2(sys.argv[1]).items()))",
        {path});
    EXPECT_EQ(r.out.trimmed(),
              "[('Artist', 'Also'), ('REPLAYGAIN_TRACK_GAIN', '-4.0 dB'), ('Title', 'Kept')]")
        << ext;
    EXPECT_EQ(Decoded(path), audio) << ext;
  }
}

// Version 4 taggers keep the year in TDRC: an edit goes there, so they see it.
TEST(WildFilesEdits, TheYearGoesToTheFrameThatHoldsIt) {
  TAGKIT_NEED_MUTAGEN();
  QTemporaryDir dir;
  const QString path = dir.filePath("a.mp3");
  ASSERT_TRUE(MakeAudio(path, "mp3"));
  ASSERT_TRUE(RunPython("import sys\nfrom mutagen.id3 import ID3, TDRC, TIT2\nt = ID3()\n"
                        "t.add(TDRC(encoding=3, text='1999'))\nt.add(TIT2(encoding=3, text='T'))\nt.save(sys.argv[1])",
                        path));
  TPlaylistEntry e;
  ReadTrackInfo(path, e, nullptr, 0);
  EXPECT_EQ(e.year, "1999");
  e.hastag = true;  // false would remove the ID3 tags
  for (const char* year : {"2001", ""}) {
    e.year = year;
    TTrackWriteOptions options;
    options.fields = tfYear;
    ASSERT_TRUE(WriteTrackInfo(path, e, 0, options, nullptr));
    const tagkit::TRun r = tagkit::Mutagen(
        "import sys\nfrom mutagen.id3 import ID3\nt = ID3(sys.argv[1])\n"
        "print(str(t['TDRC'].text[0]) if 'TDRC' in t and t['TDRC'].text else '', 'TYER' in t)",
        {path});
    EXPECT_EQ(r.out.trimmed(), (QByteArray(year) + " False").trimmed()) << r.err.constData();
    TPlaylistEntry back;
    ReadTrackInfo(path, back, nullptr, 0);
    EXPECT_EQ(back.year, year);
  }
}

// An APEv2 tag written by another tool, with keys in capitals and a binary
// cover, standing before a Lyrics3v2 block and an ID3v1 block: the custom
// fields replace its items in place, whatever their case, and everything
// else stays (flags included).
TEST(WildFilesEdits, CustomFieldsUpdateAnApeTagBeforeLyricsAndId3v1InPlace) {
  TAGKIT_NEED_MUTAGEN();
  QTemporaryDir dir;
  const QString path = dir.filePath("a.mp3");
  ASSERT_TRUE(MakeAudio(path, "mp3"));
  ASSERT_TRUE(RunPython("import sys\nfrom mutagen.apev2 import APEv2, APEValue, BINARY\nt = APEv2()\n"
                        "t['CUEIN'] = '100'\nt['REPLAYGAIN_TRACK_GAIN'] = '-3.1 dB'\n"
                        "t['Cover Art (Front)'] = APEValue(b'c.png\\x00' + b'\\x89PNG' * 50, BINARY)\n"
                        "t.save(sys.argv[1])",
                        path));
  const QByteArray lyrics = QByteArray("LYRICSBEGIN") + "IND0000210EAL00004Alb!";
  const QByteArray trailer = lyrics + QByteArray::number(lyrics.size()).rightJustified(6, '0') + "LYRICS200" +
                             Id3v1Block("V1", "", "", "", "", 255);
  ASSERT_TRUE(WriteAll(path, ReadAll(path) + trailer));
  TPlaylistEntry e;
  ReadTrackInfo(path, e, nullptr, rfCustomFields);
  EXPECT_EQ(e.CueIn, 100);
  e.CueIn = 2500;
  TTrackWriteOptions options;
  options.fields = tfCueIn;
  ASSERT_TRUE(WriteTrackInfo(path, e, wfCustomOnly, options, nullptr));
  const QByteArray after = ReadAll(path);
  EXPECT_TRUE(after.endsWith(trailer));
  EXPECT_EQ(after.count("APETAGEX"), 2);  // one tag: its header and its footer
  const tagkit::TRun r = tagkit::Mutagen(
      "import sys\nfrom mutagen.apev2 import APEv2\nt = APEv2(sys.argv[1])\n"
      "print(sorted((k, type(v).__name__, str(v) if k != 'Cover Art (Front)' else len(v.value)) for k, v in t.items()))",
      {path});
  EXPECT_EQ(r.out.trimmed(),
            "[('Cover Art (Front)', 'APEBinaryValue', 206), ('CueIn', 'APETextValue', '2500'), "
            "('REPLAYGAIN_TRACK_GAIN', 'APETextValue', '-3.1 dB')]")
      << r.err.constData();
}
