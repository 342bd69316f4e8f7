#include <QFileInfo>
#include <functional>

#include "FLACfile.h"
#include "OggFlacWmaTestKit.h"

namespace {

using tagkit::ReadBytes;
using tagkit::WriteBytes;

// The metadata of a FLAC file taken apart by hand, for building fixtures and
// checking what a save left behind.
struct TBlock {
  int type = 0;
  QByteArray data;
};
struct TFlacParts {
  std::vector<TBlock> blocks;  // stream information first
  QByteArray audio;            // everything after the metadata
};

bool Split(const QByteArray& d, TFlacParts& parts) {
  if (!d.startsWith("fLaC")) return false;
  qsizetype pos = 4;
  for (;;) {
    if (pos + 4 > d.size()) return false;
    const uint8_t h = uint8_t(d[pos]);
    const qsizetype length = uint8_t(d[pos + 1]) << 16 | uint8_t(d[pos + 2]) << 8 | uint8_t(d[pos + 3]);
    if (pos + 4 + length > d.size()) return false;
    parts.blocks.push_back({h & 0x7F, d.mid(pos + 4, length)});
    pos += 4 + length;
    if (h & 0x80) break;
  }
  parts.audio = d.mid(pos);
  return true;
}

QByteArray Join(const TFlacParts& parts) {
  QByteArray d("fLaC");
  for (size_t i = 0; i < parts.blocks.size(); ++i) {
    const TBlock& b = parts.blocks[i];
    d += char(b.type | (i + 1 == parts.blocks.size() ? 0x80 : 0));
    d += char((b.data.size() >> 16) & 0xFF);
    d += char((b.data.size() >> 8) & 0xFF);
    d += char(b.data.size() & 0xFF);
    d += b.data;
  }
  return d + parts.audio;
}

QByteArray CommentBlock(const QByteArray& vendor, const QStringList& lines) {
  QByteArray d;
  tagkit::PutLe32(d, uint32_t(vendor.size()));
  d += vendor;
  tagkit::PutLe32(d, uint32_t(lines.size()));
  for (const QString& line : lines) {
    const QByteArray b = line.toUtf8();
    tagkit::PutLe32(d, uint32_t(b.size()));
    d += b;
  }
  return d;
}

QByteArray PictureBlock() {
  QByteArray d;
  auto be32 = [&](uint32_t v) {
    for (int i = 3; i >= 0; --i) d += char((v >> (8 * i)) & 0xFF);
  };
  be32(3);
  be32(10);
  d += "image/jpeg";
  be32(5);
  d += "cover";
  for (uint32_t v : {1u, 1u, 24u, 0u}) be32(v);
  const QByteArray jpeg = QByteArray::fromHex("ffd8ffe000104a46494600010100000100010000ffd9");
  be32(uint32_t(jpeg.size()));
  d += jpeg;
  return d;
}

int IndexOfType(const TFlacParts& parts, int type) {
  for (size_t i = 0; i < parts.blocks.size(); ++i)
    if (parts.blocks[i].type == type) return int(i);
  return -1;
}

class FlacFileTest : public tagkit::TEncodedFixture {
 protected:
  // Rebuilds the file's metadata with edit applied to its parts.
  void Reshape(const QString& path, const std::function<void(TFlacParts&)>& edit) {
    TFlacParts parts;
    ASSERT_TRUE(Split(ReadBytes(path), parts));
    edit(parts);
    ASSERT_TRUE(WriteBytes(path, Join(parts)));
  }

  // Saves through a fresh object after edit, and checks that the audio frames
  // came through byte for byte and still decode to the same samples.
  void SaveAndCheck(const QString& path, const std::function<void(TFLACfile&)>& edit) {
    TFlacParts before;
    ASSERT_TRUE(Split(ReadBytes(path), before));
    const std::vector<float> samples = tagkit::Samples(path);
    // The reference decoder's own check (frame checksums and the MD5 of the
    // audio), where it passes before the save; it stumbles over a tag after the frames.
    const bool flacTestedClean = !tagkit::Tool("flac").isEmpty() &&
                                 tagkit::Run(tagkit::Tool("flac"), {"-t", "-s", path}).exitCode == 0;
    TFLACfile flac;
    ASSERT_TRUE(flac.ReadFromFile(path));
    ASSERT_TRUE(flac.IsValid());
    edit(flac);
    ASSERT_TRUE(flac.SaveToFile(path));
    TFlacParts after;
    ASSERT_TRUE(Split(ReadBytes(path), after)) << "metadata no longer walks to its last block";
    EXPECT_TRUE(after.audio == before.audio) << "audio frames or what follows them changed";
    EXPECT_EQ(after.blocks.front().data, before.blocks.front().data) << "stream information changed";
    EXPECT_EQ(tagkit::Samples(path), samples);
    EXPECT_FALSE(QFile::exists(path + "~"));
    if (flacTestedClean) {
      const tagkit::TRun r = tagkit::Run(tagkit::Tool("flac"), {"-t", "-s", path});
      EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    }
  }
};

TEST_F(FlacFileTest, ReadsStreamInformationAndComments) {
  const QString path = Encode("tone.flac", 1.0);
  TFLACfile flac;
  ASSERT_TRUE(flac.ReadFromFile(path));
  ASSERT_TRUE(flac.IsValid());
  EXPECT_EQ(flac.Channels(), 2);
  EXPECT_EQ(flac.SampleRate(), 44100);
  EXPECT_EQ(flac.BitsPerSample(), 16);
  EXPECT_EQ(flac.Samples(), 44100);
  EXPECT_DOUBLE_EQ(flac.GetDuration(), 1.0);
  EXPECT_EQ(flac.FileLength(), QFileInfo(path).size());

  TFlacParts parts;
  ASSERT_TRUE(Split(ReadBytes(path), parts));
  int64_t total = 0, padding = 0;
  for (size_t i = 1; i < parts.blocks.size(); ++i) {
    total += 4 + parts.blocks[i].data.size();
    if (parts.blocks[i].type == 1) padding += parts.blocks[i].data.size();
  }
  EXPECT_EQ(flac.TotalBlocksSize(), total);
  EXPECT_EQ(flac.PaddingSize(), padding);

  Reshape(path, [](TFlacParts& p) {
    p.blocks[size_t(IndexOfType(p, 4))].data =
        CommentBlock("vendor ✓", {"title=Первая", "TITLE=Вторая", "Artist=Кто-то", "ALBUM=A", "DATE=2020",
                                  "GENRE=Jazz", "COMMENT=c", "REPLAYGAIN_TRACK_GAIN=-6.00 dB", "EMPTY="});
  });
  ASSERT_TRUE(flac.ReadFromFile(path));
  EXPECT_EQ(flac.Vendor(), "vendor ✓");
  EXPECT_EQ(flac.Title(), "Первая") << "the first comment of a name counts";
  EXPECT_EQ(flac.Artist(), "Кто-то");
  EXPECT_EQ(flac.Album(), "A");
  EXPECT_EQ(flac.Year(), "2020");
  EXPECT_EQ(flac.Genre(), "Jazz");
  EXPECT_EQ(flac.Comment(), "c");
  EXPECT_EQ(flac.CommentValues.size(), 9);
  EXPECT_EQ(flac.CommentValues.at(7), "REPLAYGAIN_TRACK_GAIN=-6.00 dB");
}

TEST_F(FlacFileTest, WhatIsNotFlacIsReadAsInvalidAndNeverWritten) {
  const QByteArray good = ReadBytes(Encode("tone.flac", 0.5));
  QByteArray sameSum = good;
  sameSum.replace(0, 4, "CaLf");  // the marker's letters in another order
  QByteArray noStreamInfo = good;
  noStreamInfo[4] = char(2);  // first block claims to be an application block
  struct TCase {
    const char* name;
    QByteArray data;
  };
  const TCase cases[] = {{"empty", QByteArray()},
                         {"text", QByteArray(100, 'x')},
                         {"marker only", QByteArray("fLaC")},
                         {"marker letters reordered", sameSum},
                         {"stream information missing", noStreamInfo}};
  for (const TCase& c : cases) {
    const QString path = Path("case.flac");
    ASSERT_TRUE(WriteBytes(path, c.data));
    TFLACfile flac;
    EXPECT_TRUE(flac.ReadFromFile(path)) << c.name << ": only an error gives false";
    EXPECT_FALSE(flac.IsValid()) << c.name;
    flac.SetTitle("x");
    EXPECT_FALSE(flac.SaveToFile(path)) << c.name;
    EXPECT_EQ(ReadBytes(path), c.data) << c.name;
  }
  TFLACfile missing;
  EXPECT_FALSE(missing.ReadFromFile(Path("missing.flac")));
}

TEST_F(FlacFileTest, SmallGrowthIsWrittenInPlaceIntoThePadding) {
  const QString path = Encode("inplace.flac", 0.5);
  Reshape(path, [](TFlacParts& p) {
    const int pad = IndexOfType(p, 1);
    ASSERT_GE(pad, 0);
    p.blocks[size_t(pad)].data = QByteArray(8192, '\0');
  });
  const int64_t size = QFileInfo(path).size();
  TFLACfile flac;
  ASSERT_TRUE(flac.ReadFromFile(path));
  const int64_t total = flac.TotalBlocksSize();
  // "DATE=1" with its length field makes the comment block 10 bytes larger.
  SaveAndCheck(path, [](TFLACfile& f) { f.SetYear("1"); });
  EXPECT_EQ(QFileInfo(path).size(), size);
  ASSERT_TRUE(flac.ReadFromFile(path));
  EXPECT_EQ(flac.Year(), "1");
  EXPECT_EQ(flac.PaddingSize(), 8192 - 10);
  EXPECT_EQ(flac.TotalBlocksSize(), total);
}

TEST_F(FlacFileTest, WithoutRoomTheFileIsRewrittenWithNewPadding) {
  struct TCase {
    const char* name;
    std::function<void(TFlacParts&)> shape;
  };
  const TCase cases[] = {
      {"no padding", [](TFlacParts& p) { p.blocks.erase(p.blocks.begin() + IndexOfType(p, 1)); }},
      {"stream information alone", [](TFlacParts& p) { p.blocks.resize(1); }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = Encode("rewrite.flac", 0.5);
    Reshape(path, c.shape);
    const int64_t size = QFileInfo(path).size();
    SaveAndCheck(path,
                 [](TFLACfile& f) { f.SetTitle("A title long enough to need more room than there is"); });
    TFlacParts parts;
    ASSERT_TRUE(Split(ReadBytes(path), parts));
    ASSERT_GE(parts.blocks.size(), 3u);
    EXPECT_EQ(parts.blocks[1].type, 4) << "the comment block comes first";
    EXPECT_EQ(parts.blocks.back().type, 1);
    EXPECT_EQ(parts.blocks.back().data, QByteArray(2048, '\0'));
    EXPECT_GT(QFileInfo(path).size(), size);
    TFLACfile flac;
    ASSERT_TRUE(flac.ReadFromFile(path));
    EXPECT_EQ(flac.Title(), "A title long enough to need more room than there is");
    QFile::remove(path);
  }
}

TEST_F(FlacFileTest, OtherBlocksAndCommentsStayAndAnEmptyFieldRemovesItsLines) {
  struct TCase {
    const char* name;
    int padding;  // bytes of padding in the fixture
  };
  for (const TCase& c : {TCase{"in place", 4096}, TCase{"rewritten", 0}}) {
    SCOPED_TRACE(c.name);
    const QString path = Encode("blocks.flac", 0.5);
    Reshape(path, [&](TFlacParts& p) {
      const TBlock info = p.blocks.front();
      p.blocks = {
          info,
          {6, PictureBlock()},
          {4, CommentBlock("v", {"GENRE=Rock", "REPLAYGAIN_TRACK_GAIN=-6.00 dB", "genre=Pop", "Title=old"})},
          {2, QByteArray("abcd") + QByteArray(12, '\x5A')}};
      if (c.padding) p.blocks.push_back({1, QByteArray(c.padding, '\0')});
    });
    SaveAndCheck(path, [](TFLACfile& f) {
      EXPECT_EQ(f.Genre(), "Rock");
      f.SetGenre("");
      f.SetTitle("new");
    });
    TFlacParts parts;
    ASSERT_TRUE(Split(ReadBytes(path), parts));
    ASSERT_EQ(parts.blocks.size(), 5u);
    EXPECT_EQ(parts.blocks[1].type, 4);
    EXPECT_EQ(parts.blocks[2].type, 6);
    EXPECT_EQ(parts.blocks[2].data, PictureBlock()) << "picture block changed";
    EXPECT_EQ(parts.blocks[3].type, 2);
    EXPECT_EQ(parts.blocks[4].type, 1);
    TFLACfile flac;
    ASSERT_TRUE(flac.ReadFromFile(path));
    EXPECT_EQ(flac.CommentValues, QStringList({"REPLAYGAIN_TRACK_GAIN=-6.00 dB", "Title=new"}));
    EXPECT_EQ(flac.Genre(), "");
    QFile::remove(path);
  }
}

TEST_F(FlacFileTest, ApeTagAtTheEndSurvivesBothWaysOfSaving) {
  const QByteArray ape = tagkit::ApeTag({{"CueIn", "1500"}, {"MixPoint", "-1"}});
  for (bool withPadding : {true, false}) {
    SCOPED_TRACE(withPadding ? "in place" : "rewritten");
    const QString path = Encode("ape.flac", 0.5);
    if (!withPadding)
      Reshape(path, [](TFlacParts& p) { p.blocks.erase(p.blocks.begin() + IndexOfType(p, 1)); });
    ASSERT_TRUE(WriteBytes(path, ReadBytes(path) + ape));
    const int64_t size = QFileInfo(path).size();
    SaveAndCheck(path, [](TFLACfile& f) { f.SetArtist("Artist"); });
    EXPECT_TRUE(ReadBytes(path).endsWith(ape));
    EXPECT_EQ(QFileInfo(path).size() == size, withPadding);
    QFile::remove(path);
  }
}

// --- Oracles ---

TEST_F(FlacFileTest, MetaflacReadsOurWritesAndWeReadMetaflacs) {
  TAGKIT_NEED_TOOL("metaflac");
  const QString path = Encode("oracle.flac", 0.5);
  SaveAndCheck(path, [](TFLACfile& f) {
    f.SetTitle("Восьмиклассница");
    f.SetArtist("Кино");
    f.SetAlbum("Ночь");
    f.SetYear("1986");
    f.SetGenre("Рок");
    f.SetComment("Ёжик");
  });
  tagkit::TRun r = tagkit::Run(tagkit::Tool("metaflac"), {"--no-utf8-convert", "--export-tags-to=-", path});
  ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
  const QStringList lines = QString::fromUtf8(r.out).split('\n', Qt::SkipEmptyParts);
  for (const char* expected :
       {"TITLE=Восьмиклассница", "ARTIST=Кино", "ALBUM=Ночь", "DATE=1986", "GENRE=Рок", "COMMENT=Ёжик"})
    EXPECT_TRUE(lines.contains(QString::fromUtf8(expected))) << expected << " in " << r.out.toStdString();

  r = tagkit::Run(tagkit::Tool("metaflac"),
                  {"--no-utf8-convert", "--remove-all-tags", "--set-tag=TITLE=Звезда", "--set-tag=ARTIST=Цой",
                   "--set-tag=ALBUM=Звезда по имени Солнце", "--set-tag=DATE=1989",
                   "--set-tag=GENRE=Пост-панк", "--set-tag=COMMENT=Последний герой", path});
  ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
  TFLACfile flac;
  ASSERT_TRUE(flac.ReadFromFile(path));
  EXPECT_EQ(flac.Title(), "Звезда");
  EXPECT_EQ(flac.Artist(), "Цой");
  EXPECT_EQ(flac.Album(), "Звезда по имени Солнце");
  EXPECT_EQ(flac.Year(), "1989");
  EXPECT_EQ(flac.Genre(), "Пост-панк");
  EXPECT_EQ(flac.Comment(), "Последний герой");
}

TEST_F(FlacFileTest, MutagenReadsOurWritesAndWeReadMutagens) {
  TAGKIT_NEED_MUTAGEN();
  const QString path = Encode("mutagen.flac", 0.5);
  Reshape(path, [](TFlacParts& p) { p.blocks.erase(p.blocks.begin() + IndexOfType(p, 1)); });
  SaveAndCheck(path, [](TFLACfile& f) {
    f.SetTitle("Песня");
    f.SetComment("Примечание");
  });
  tagkit::TRun r = tagkit::Mutagen(R"(
import sys
from mutagen.flac import FLAC
f = FLAC(sys.argv[1])
print(f['title'][0]); print(f['comment'][0]); print(len(f.metadata_blocks))
)",
                                   {path});
  ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
  EXPECT_EQ(QString::fromUtf8(r.out).split('\n').mid(0, 2), QStringList({"Песня", "Примечание"}));

  r = tagkit::Mutagen(R"(
import sys
from mutagen.flac import FLAC
f = FLAC(sys.argv[1])
f['title'] = 'Заголовок'; f['artist'] = 'Исполнитель'; f['genre'] = 'Джаз'
f.save()
)",
                      {path});
  ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
  TFLACfile flac;
  ASSERT_TRUE(flac.ReadFromFile(path));
  EXPECT_EQ(flac.Title(), "Заголовок");
  EXPECT_EQ(flac.Artist(), "Исполнитель");
  EXPECT_EQ(flac.Genre(), "Джаз");
  EXPECT_EQ(flac.Comment(), "Примечание");
}

}  // namespace

// A comment block whose comments do not all fit its length is not rewritten:
// the comments after the damage would be lost.
TEST(FlacFileDamage, ACommentBlockThatCannotBeReadWholeIsRefused) {
  QTemporaryDir dir;
  const QString path = dir.filePath("a.flac");
  airvane::test::TSignal tone = airvane::test::MakeTone(0.3, 440, 0.4, 44100, 2);
  ASSERT_TRUE(airvane::test::EncodeAudio(path, tone));
  TFLACfile flac;
  ASSERT_TRUE(flac.ReadFromFile(path));
  flac.SetTitle("Complete");
  ASSERT_TRUE(flac.SaveToFile(path));
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  QByteArray bytes = f.readAll();
  f.close();
  // Claim one comment more than the block holds.
  qsizetype countAt = -1;
  for (qsizetype pos = 42; pos + 4 <= bytes.size() && countAt < 0;) {
    const int type = uint8_t(bytes[pos]) & 0x7F;
    const qsizetype length = qsizetype(uint8_t(bytes[pos + 1])) << 16 | qsizetype(uint8_t(bytes[pos + 2])) << 8 |
                             uint8_t(bytes[pos + 3]);
    if (type == 4) {
      const qsizetype vendor = uint8_t(bytes[pos + 4]) | uint8_t(bytes[pos + 5]) << 8;
      countAt = pos + 8 + vendor;
    }
    if (uint8_t(bytes[pos]) & 0x80) break;
    pos += 4 + length;
  }
  ASSERT_GT(countAt, 0);
  bytes[countAt] = char(bytes[countAt] + 1);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(bytes);
  f.close();
  TFLACfile damaged;
  ASSERT_TRUE(damaged.ReadFromFile(path));
  damaged.SetArtist("x");
  EXPECT_FALSE(damaged.SaveToFile(path));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), bytes);
}
