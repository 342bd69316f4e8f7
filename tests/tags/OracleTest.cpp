// Files our writer produces must read back the same in mutagen, and files
// mutagen tags must read correctly here.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <optional>

#include "APETag.h"
#include "TagFixtures.h"
#include "TrackInfo.h"

using namespace tagtest;

namespace {

const char* const kPython = "/usr/bin/python3";

// Runs a script under the system python with the given arguments; its
// standard output, or nothing when it failed.
std::optional<QByteArray> RunPython(const char* script, const QStringList& args, QString* error = nullptr) {
  QProcess p;
  p.start(kPython, QStringList{"-c", script} + args);
  if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
    if (error) *error = QString::fromUtf8(p.readAllStandardError());
    return std::nullopt;
  }
  return p.readAllStandardOutput();
}

bool HaveMutagen() {
  static const bool have = RunPython("import mutagen; print(1)", {}).has_value();
  return have;
}

#define REQUIRE_MUTAGEN() \
  if (!HaveMutagen()) GTEST_SKIP() << "/usr/bin/python3 cannot import mutagen; oracle not available"

const char* const kReadScript = R"(
import json, sys
from mutagen.id3 import ID3
from mutagen.id3._id3v1 import ParseID3v1
from mutagen.apev2 import APEv2
path = sys.argv[1]
out = {}
try:
    t = ID3(path, load_v1=False)
    def first(k):
        f = t.get(k)
        return str(f.text[0]) if f is not None and f.text else None
    out['version'] = t.version[1]
    out['title'] = first('TIT2')
    out['artist'] = first('TPE1')
    out['album'] = first('TALB')
    out['year'] = first('TDRC') or first('TYER')
    out['genre'] = t['TCON'].genres[0] if 'TCON' in t and t['TCON'].genres else None
    comms = t.getall('COMM')
    out['comment'] = str(comms[0].text[0]) if comms else None
    out['comms'] = len(comms)
except Exception as e:
    out['id3error'] = str(e)
with open(path, 'rb') as f:
    data = f.read()
v1 = ParseID3v1(data[-128:]) if data[-128:-125] == b'TAG' else None
if v1:
    out['v1title'] = str(v1['TIT2'].text[0]) if 'TIT2' in v1 else ''
    out['v1album'] = str(v1['TALB'].text[0]) if 'TALB' in v1 else ''
    out['v1genre'] = v1['TCON'].genres[0] if 'TCON' in v1 else ''
try:
    a = APEv2(path)
    out['ape'] = {k: str(v) for k, v in a.items()}
    out['apekeys'] = list(a.keys())
except Exception as e:
    out['apeerror'] = str(e)
print(json.dumps(out))
)";

QJsonObject MutagenRead(const QString& path) {
  QString error;
  const std::optional<QByteArray> out = RunPython(kReadScript, {path}, &error);
  EXPECT_TRUE(out) << error.toStdString();
  return QJsonDocument::fromJson(out.value_or(QByteArray())).object();
}

TPlaylistEntry Record() {
  TPlaylistEntry e;
  e.hastag = true;
  e.title = QString::fromUtf8("Tïtle ☃");
  e.artist = QString::fromUtf8("Ärtist");
  e.album = QString::fromUtf8("Albüm");
  e.year = "2021";
  e.comment = QString::fromUtf8("Cömment");
  e.genre = "Rock";
  e.BPM = "128";
  e.CueIn = 1500;
  e.Intro = -1;
  e.Language = QString::fromUtf8("Русский");
  return e;
}

}  // namespace

TEST(Oracle, MutagenReadsWhatWeWrite) {
  REQUIRE_MUTAGEN();
  QTemporaryDir dir;
  const QString path = dir.filePath("a.mp3");
  ASSERT_TRUE(MakeMp3(path));
  TPlaylistEntry e = Record();
  ASSERT_TRUE(WriteTrackInfo(path, e, wfCustomFields));
  // A second save goes in place and must leave the same picture.
  ASSERT_TRUE(WriteTrackInfo(path, e, wfMerge | wfCustomFields));
  const QJsonObject m = MutagenRead(path);
  EXPECT_EQ(m["version"].toInt(), 4);
  EXPECT_EQ(m["title"].toString(), e.title);
  EXPECT_EQ(m["artist"].toString(), e.artist);
  EXPECT_EQ(m["album"].toString(), e.album);
  EXPECT_EQ(m["year"].toString(), "2021");
  EXPECT_EQ(m["genre"].toString(), "Rock");
  EXPECT_EQ(m["comment"].toString(), e.comment);
  EXPECT_EQ(m["comms"].toInt(), 1);
  EXPECT_EQ(m["v1title"].toString(), QString::fromUtf8("Tïtle ?"));
  EXPECT_EQ(m["v1album"].toString(), e.album);
  EXPECT_EQ(m["v1genre"].toString(), "Rock");
  const QJsonObject ape = m["ape"].toObject();
  EXPECT_EQ(ape["BPM"].toString(), "128");
  EXPECT_EQ(ape["CueIn"].toString(), "1500");
  EXPECT_EQ(ape["Intro"].toString(), "-1");
  EXPECT_EQ(ape["Language"].toString(), e.Language);
  EXPECT_EQ(m["apekeys"].toArray().size(), 13);
}

TEST(Oracle, MutagenReadsOurApeFormatTag) {
  REQUIRE_MUTAGEN();
  QTemporaryDir dir;
  const QString path = dir.filePath("a.ape");
  ASSERT_TRUE(WriteAll(path, AudioBytes(3000) + Id3v1Block("V1", "", "", "", "", 1)));
  TPlaylistEntry e = Record();
  ASSERT_TRUE(WriteTrackInfo(path, e, wfCustomFields));
  const QJsonObject ape = MutagenRead(path)["ape"].toObject();
  EXPECT_EQ(ape["Title"].toString(), e.title);
  EXPECT_EQ(ape["Artist"].toString(), e.artist);
  EXPECT_EQ(ape["Comment"].toString(), e.comment);
  EXPECT_EQ(ape["CueIn"].toString(), "1500");
}

TEST(Oracle, WeReadWhatMutagenWrites) {
  REQUIRE_MUTAGEN();
  const char* script = R"(
import sys
from mutagen.id3 import ID3, TIT2, TPE1, TALB, TDRC, TCON, COMM
from mutagen.apev2 import APEv2
path, mode = sys.argv[1], sys.argv[2]
enc = 3 if mode == 'v24utf8' else 1
t = ID3()
t.add(TIT2(encoding=enc, text='Tïtle ☃'))
t.add(TPE1(encoding=enc, text='Ärtist'))
t.add(TALB(encoding=enc, text='Albüm'))
t.add(TDRC(encoding=enc, text='2019'))
t.add(TCON(encoding=enc, text='Jazz'))
t.add(COMM(encoding=enc, lang='eng', desc='note', text='Cömment'))
def ape():
    a = APEv2()
    a['CueIn'] = '2500'
    a['rating'] = '7'
    a['Title'] = 'Ape Title'
    a.save(path)
if mode == 'v23':
    t.save(path, v2_version=3, v1=0)
    ape()
elif mode == 'v1':
    # The APE tag goes in front of the ID3v1 block, which ends the file.
    ape()
    t.save(path, v1=2)
    with open(path, 'rb') as f:
        data = f.read()
    size = 10 + ((data[6] << 21) | (data[7] << 14) | (data[8] << 7) | data[9])
    with open(path, 'wb') as f:
        f.write(data[size:])
else:
    t.save(path, v2_version=4, v1=0)
    ape()
)";
  struct TCase {
    const char* mode;
    TTagType tagtype;
    const char* title;
    const char* comment;
  };
  const TCase cases[] = {
      {"v23", ttID3v2, "Tïtle ☃", "Cömment"},
      {"v24utf16", ttID3v2, "Tïtle ☃", "Cömment"},
      {"v24utf8", ttID3v2, "Tïtle ☃", "Cömment"},
      {"v1", ttID3v1, "Tïtle ?", ""},  // mutagen fills the block's comment from "ID3v1 Comment" only
  };
  QTemporaryDir dir;
  for (const TCase& c : cases) {
    const QString path = dir.filePath(QStringLiteral("%1.mp3").arg(c.mode));
    ASSERT_TRUE(MakeMp3(path));
    QString error;
    ASSERT_TRUE(RunPython(script, {path, c.mode}, &error)) << c.mode << error.toStdString();
    TPlaylistEntry e;
    EXPECT_TRUE(ReadTrackInfo(path, e, nullptr, rfCustomFields)) << c.mode;
    EXPECT_EQ(e.tagtype, c.tagtype) << c.mode;
    EXPECT_EQ(e.title, QString::fromUtf8(c.title)) << c.mode;
    EXPECT_EQ(e.artist, QString::fromUtf8("Ärtist")) << c.mode;
    EXPECT_EQ(e.album, QString::fromUtf8("Albüm")) << c.mode;
    EXPECT_EQ(e.year, "2019") << c.mode;
    EXPECT_EQ(e.genre, "Jazz") << c.mode;
    EXPECT_EQ(e.comment, QString::fromUtf8(c.comment)) << c.mode;
    EXPECT_EQ(e.CueIn, 2500) << c.mode;
    EXPECT_EQ(e.Rating, 7) << c.mode;
    EXPECT_EQ(e.Intro, -1) << c.mode;

    // APEv2 formats take their standard fields from the same tag.
    const QString ape = dir.filePath(QStringLiteral("%1.ape").arg(c.mode));
    ASSERT_TRUE(QFile::copy(path, ape));
    EXPECT_TRUE(ReadTrackInfo(ape, e, nullptr, 0));
    EXPECT_EQ(e.title, "Ape Title");
  }
}
