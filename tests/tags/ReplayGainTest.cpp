// ReplayGain values written into files that another tagger prepared: mutagen
// reads exactly one gain and one peak in the format's own tag, every other
// tag reads as before (a stale value under another letter case replaced, not
// doubled), and the decoded audio is unchanged.
#include "ReplayGain.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include "OggFlacWmaTestKit.h"
#include "TagFixtures.h"
#include "TrackInfo.h"

namespace {

// Tags as another tool leaves them, ReplayGain from an earlier run included.
const char kPrepare[] = R"PY(
import sys, mutagen
from mutagen.id3 import ID3, TIT2, TPE1, COMM, TXXX, APIC
from mutagen.apev2 import APEv2
path, kind = sys.argv[1], sys.argv[2]
if kind == 'mp3':
    t = ID3()
    t.add(TIT2(encoding=3, text='Заголовок'))
    t.add(TPE1(encoding=3, text='Artist'))
    t.add(COMM(encoding=3, lang='eng', desc='', text='a comment'))
    t.add(COMM(encoding=3, lang='eng', desc='iTunNORM', text='000001'))
    t.add(TXXX(encoding=3, desc='replaygain_track_gain', text='-1.00 dB'))
    t.add(TXXX(encoding=3, desc='REPLAYGAIN_ALBUM_GAIN', text='-2.00 dB'))
    t.add(TXXX(encoding=3, desc='Catalog', text='X-1'))
    t.add(APIC(encoding=3, mime='image/png', type=3, desc='cover', data=b'\x89PNG' + bytes(300)))
    t.save(path, v2_version=3)
elif kind == 'wv':
    a = APEv2()
    a['Title'] = 'Заголовок'
    a['Artist'] = 'Artist'
    a['replaygain_track_gain'] = '-1.00 dB'
    a['REPLAYGAIN_ALBUM_GAIN'] = '-2.00 dB'
    a.save(path)
else:
    f = mutagen.File(path)
    if f.tags is None:
        f.add_tags()
    if kind == 'wma':
        f.tags['Title'] = 'Заголовок'
        f.tags['Author'] = 'Artist'
        f.tags['WM/AlbumTitle'] = 'Album'
        f.tags['replaygain_track_gain'] = '-1.00 dB'
        f.tags['REPLAYGAIN_ALBUM_GAIN'] = '-2.00 dB'
    else:
        f.tags['TITLE'] = 'Заголовок'
        f.tags['ARTIST'] = ['One', 'Two']
        f.tags['replaygain_track_gain'] = '-1.00 dB'
        f.tags['REPLAYGAIN_ALBUM_GAIN'] = '-2.00 dB'
        f.tags['ENCODER'] = 'someone else'
    f.save()
)PY";

// Every tag as name -> list of values; the track gain and peak separately.
const char kDump[] = R"PY(
import sys, json, mutagen
from mutagen.id3 import ID3
from mutagen.apev2 import APEv2
path, kind = sys.argv[1], sys.argv[2]
tags = []
if kind == 'mp3':
    for k, f in ID3(path).items():
        if k.startswith('TXXX'):
            tags.append([('TXXX:' + f.desc).upper(), [str(t) for t in f.text]])
        else:
            tags.append([k, repr(f)])
elif kind == 'wv':
    for k, v in APEv2(path).items():
        tags.append([k.upper(), str(v)])
else:
    f = mutagen.File(path)
    items = f.tags.as_dict().items() if kind == 'wma' else [(k, [v]) for k, v in f.tags]
    for k, vs in items:
        tags.append([k.upper(), [str(v) for v in vs]])
gain = [v for k, v in tags if k.endswith('REPLAYGAIN_TRACK_GAIN')]
peak = [v for k, v in tags if k.endswith('REPLAYGAIN_TRACK_PEAK')]
others = sorted([[k, v] for k, v in tags if not k.endswith('REPLAYGAIN_TRACK_GAIN') and not k.endswith('REPLAYGAIN_TRACK_PEAK')], key=lambda x: x[0])
print(json.dumps({'gain': gain, 'peak': peak, 'others': others}, ensure_ascii=False))
)PY";

QJsonObject Dump(const QString& path, const char* kind) {
  const tagkit::TRun r = tagkit::Mutagen(kDump, {path, kind});
  EXPECT_EQ(r.exitCode, 0) << r.err.constData();
  return QJsonDocument::fromJson(r.out).object();
}

// The one value of a tag as the dump lists it: a text, or a list of one text.
QString OnlyValue(const QJsonValue& values) {
  const QJsonArray a = values.toArray();
  if (a.size() != 1) return QStringLiteral("<%1 values>").arg(a.size());
  const QJsonValue v = a[0];
  if (v.isString()) return v.toString();
  const QJsonArray inner = v.toArray();
  return inner.size() == 1 ? inner[0].toString() : QStringLiteral("<%1 texts>").arg(inner.size());
}

class ReplayGainFormats : public ::testing::TestWithParam<const char*> {
 protected:
  QTemporaryDir FDir;
};

}  // namespace

TEST_P(ReplayGainFormats, WrittenBesideEveryOtherTag) {
  TAGKIT_NEED_MUTAGEN();
  const char* kind = GetParam();
  const QString path = FDir.filePath(QStringLiteral("track.%1").arg(kind));
  ASSERT_TRUE(tagtest::MakeAudio(path, kind, 0.5));
  const tagkit::TRun prepared = tagkit::Mutagen(kPrepare, {path, kind});
  ASSERT_EQ(prepared.exitCode, 0) << prepared.err.constData();
  TPlaylistEntry customs;
  ReadTrackInfo(path, customs, nullptr, rfCustomOnly);
  customs.CueIn = 1234;  // the player's fields must not move either
  ASSERT_TRUE(WriteTrackInfo(path, customs, wfCustomOnly));
  const QJsonObject before = Dump(path, kind);
  const std::vector<float> audio = tagkit::Samples(path);

  QString error;
  ASSERT_TRUE(WriteReplayGain(path, -4.561, 0.9123454, &error)) << error.toStdString();
  const QJsonObject after = Dump(path, kind);
  EXPECT_EQ(OnlyValue(after["gain"]), "-4.56 dB");
  EXPECT_EQ(OnlyValue(after["peak"]), "0.912345");
  EXPECT_EQ(after["others"], before["others"]);
  EXPECT_EQ(tagkit::Samples(path), audio);
  TPlaylistEntry back;
  ReadTrackInfo(path, back, nullptr, rfCustomOnly);
  EXPECT_EQ(back.CueIn, 1234);

  // Written again: still one of each, the new values.
  ASSERT_TRUE(WriteReplayGain(path, 0.5, 1.25, &error)) << error.toStdString();
  const QJsonObject again = Dump(path, kind);
  EXPECT_EQ(OnlyValue(again["gain"]), "+0.50 dB");
  EXPECT_EQ(OnlyValue(again["peak"]), "1.250000");
  EXPECT_EQ(again["others"], before["others"]);
}

INSTANTIATE_TEST_SUITE_P(Formats, ReplayGainFormats, ::testing::Values("mp3", "ogg", "flac", "wma", "wv"));

TEST(ReplayGain, FormatsWithoutATagOfTheirOwnAreRefusedUntouched) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("track.wav"));
  ASSERT_TRUE(tagtest::MakeAudio(path, "wav", 0.3));
  const QByteArray bytes = tagtest::ReadAll(path);
  QString error;
  EXPECT_FALSE(WriteReplayGain(path, -3.0, 0.5, &error));
  EXPECT_FALSE(error.isEmpty());
  EXPECT_EQ(tagtest::ReadAll(path), bytes);
}

TEST(ReplayGain, TextForms) {
  EXPECT_EQ(ReplayGainText(-4.561), "-4.56 dB");
  EXPECT_EQ(ReplayGainText(0.0), "+0.00 dB");
  EXPECT_EQ(ReplayPeakText(0.9123454), "0.912345");
  EXPECT_DOUBLE_EQ(ReplayGainOf(-23.0), 5.0);
}
