#include <QBuffer>
#include <QFileInfo>
#include <QImage>
#include <QMap>
#include <functional>

#include "OggFlacWmaTestKit.h"
#include "OggVorbis.h"

namespace {

using tagkit::ReadBytes;
using tagkit::WriteBytes;

// The page checksum, computed bit by bit (independently of the writer's table)
// over the page with its checksum field zeroed.
uint32_t PageCrc(QByteArray page) {
  page[22] = page[23] = page[24] = page[25] = 0;
  uint32_t crc = 0;
  for (char c : page) {
    crc ^= uint32_t(uint8_t(c)) << 24;
    for (int k = 0; k < 8; ++k) crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
  }
  return crc;
}

// Checks every page from start on the way a demuxer does: capture pattern,
// checksum and consecutive sequence numbers per stream. Stops at the first byte that is not
// a page, so a tag after the stream is allowed. Returns an empty text when sound.
QString PageProblems(const QByteArray& d, qsizetype start, int* pageCount = nullptr) {
  QMap<uint32_t, uint32_t> nextSequence;
  qsizetype pos = start;
  int pages = 0;
  while (pos + 27 <= d.size() && d.mid(pos, 4) == "OggS") {
    const int segments = uint8_t(d[pos + 26]);
    qsizetype size = 27 + segments;
    for (int i = 0; i < segments; ++i) size += uint8_t(d[pos + 27 + i]);
    if (pos + size > d.size()) return QString("page at %1 runs past the end").arg(pos);
    QByteArray page = d.mid(pos, size);
    const uint32_t stored = uint8_t(page[22]) | uint8_t(page[23]) << 8 | uint8_t(page[24]) << 16 |
                            uint32_t(uint8_t(page[25])) << 24;
    if (PageCrc(page) != stored) return QString("bad checksum on page at %1").arg(pos);
    const uint32_t serial = uint8_t(d[pos + 14]) | uint8_t(d[pos + 15]) << 8 | uint8_t(d[pos + 16]) << 16 |
                            uint32_t(uint8_t(d[pos + 17])) << 24;
    const uint32_t sequence = uint8_t(d[pos + 18]) | uint8_t(d[pos + 19]) << 8 | uint8_t(d[pos + 20]) << 16 |
                              uint32_t(uint8_t(d[pos + 21])) << 24;
    if (nextSequence.contains(serial) && nextSequence[serial] != sequence)
      return QString("page at %1 has sequence %2, expected %3")
          .arg(pos)
          .arg(sequence)
          .arg(nextSequence[serial]);
    nextSequence[serial] = sequence + 1;
    ++pages;
    pos += size;
  }
  if (pageCount) *pageCount = pages;
  return pages ? QString() : QString("no page");
}

// A page taken apart, for building unusual layouts.
struct TTestPage {
  uint8_t type = 0;
  QByteArray granule;  // 8 bytes as stored
  QByteArray serial;   // 4 bytes as stored
  uint32_t sequence = 0;
  QByteArray lacing;
  QByteArray data;
};

std::vector<TTestPage> SplitPages(const QByteArray& d) {
  std::vector<TTestPage> pages;
  qsizetype pos = 0;
  while (pos + 27 <= d.size() && d.mid(pos, 4) == "OggS") {
    TTestPage p;
    p.type = uint8_t(d[pos + 5]);
    p.granule = d.mid(pos + 6, 8);
    p.serial = d.mid(pos + 14, 4);
    p.sequence = uint8_t(d[pos + 18]) | uint8_t(d[pos + 19]) << 8 | uint8_t(d[pos + 20]) << 16 |
                 uint32_t(uint8_t(d[pos + 21])) << 24;
    p.lacing = d.mid(pos + 27, uint8_t(d[pos + 26]));
    qsizetype size = 0;
    for (char c : p.lacing) size += uint8_t(c);
    p.data = d.mid(pos + 27 + p.lacing.size(), size);
    pos += 27 + p.lacing.size() + size;
    pages.push_back(p);
  }
  return pages;
}

QByteArray JoinPages(const std::vector<TTestPage>& pages) {
  QByteArray out;
  for (const TTestPage& p : pages) {
    QByteArray page("OggS");
    page += char(0);
    page += char(p.type);
    page += p.granule + p.serial;
    tagkit::PutLe32(page, p.sequence);
    tagkit::PutLe32(page, 0);
    page += char(p.lacing.size());
    page += p.lacing + p.data;
    const uint32_t crc = PageCrc(page);
    for (int i = 0; i < 4; ++i) page[22 + i] = char((crc >> (8 * i)) & 0xFF);
    out += page;
  }
  return out;
}

// The value of the first comment of that name (any letter case), or a null string.
QString CommentOf(const TOggVorbis& ogg, const QString& name) {
  for (const auto& c : ogg.Comments())
    if (c.name.compare(name, Qt::CaseInsensitive) == 0) return c.value;
  return QString();
}

int CountOf(const TOggVorbis& ogg, const QString& name) {
  int n = 0;
  for (const auto& c : ogg.Comments()) n += c.name.compare(name, Qt::CaseInsensitive) == 0;
  return n;
}

// A small ID3v2.3 tag with one title frame, padded to 64 bytes.
QByteArray Id3v2Tag() {
  QByteArray frame("TIT2");
  const QByteArray text = QByteArray(1, '\0') + "front";
  frame += QByteArray("\0\0\0", 3) + char(text.size()) + QByteArray(2, '\0') + text;
  QByteArray tag("ID3\x03\x00\x00", 6);
  const int body = 64 - 10;
  tag += QByteArray("\0\0\0", 3) + char(body);
  tag += frame;
  tag += QByteArray(64 - tag.size(), '\0');
  return tag;
}

class OggVorbisTest : public tagkit::TEncodedFixture {
 protected:
  // Saves through a fresh object after setting fields, and checks that the
  // audio and the page structure came through unharmed.
  void SaveAndCheck(const QString& path, const std::function<void(TOggVorbis&)>& edit,
                    qsizetype streamStart = 0) {
    const std::vector<float> before = tagkit::Samples(path);
    TOggVorbis ogg;
    ASSERT_TRUE(ogg.ReadFromFile(path));
    edit(ogg);
    ASSERT_TRUE(ogg.SaveTag(path));
    EXPECT_EQ(tagkit::Samples(path), before) << "decoded audio changed";
    EXPECT_EQ(PageProblems(ReadBytes(path), streamStart), QString());
    if (!tagkit::Tool("ffmpeg").isEmpty()) {
      EXPECT_EQ(tagkit::FfmpegDecodeErrors(path), QByteArray());
    }
    EXPECT_FALSE(QFile::exists(path + "~"));
  }
};

TEST_F(OggVorbisTest, ReadsStreamParametersOfAnEncodedFile) {
  const QString path = Encode("tone.ogg", 1.0);
  TOggVorbis ogg;
  ASSERT_TRUE(ogg.ReadFromFile(path));
  EXPECT_TRUE(ogg.Valid());
  EXPECT_EQ(ogg.ChannelModeID(), 2);
  EXPECT_EQ(ogg.ChannelMode(), "Stereo");
  EXPECT_EQ(ogg.SampleRate(), 44100);
  EXPECT_EQ(ogg.BitRateNominal(), 128);
  EXPECT_NEAR(double(ogg.Samples()), 44100.0, 2048.0);
  EXPECT_NEAR(ogg.Duration(), 1.0, 0.05);
  EXPECT_GT(ogg.BitRate(), 0);
  EXPECT_EQ(ogg.ID3v2Size(), 0);
  EXPECT_FALSE(ogg.Vendor().isEmpty());
  EXPECT_EQ(ogg.FileSize(), QFileInfo(path).size());
}

TEST_F(OggVorbisTest, SampleCountIsTheGranuleOfTheStreamsLastPage) {
  const QByteArray stream = ReadBytes(Encode("last.ogg", 0.5));
  const std::vector<TTestPage> pages = SplitPages(stream);
  ASSERT_GE(pages.size(), 3u);
  auto granuleOf = [](const QByteArray& stored) {
    int64_t v = 0;
    for (int i = 7; i >= 0; --i) v = v << 8 | uint8_t(stored[i]);
    return v;
  };
  const int64_t last = granuleOf(pages.back().granule);
  ASSERT_GT(last, 0);
  auto page = [&](const QByteArray& serial, uint64_t granule) {
    TTestPage p = pages.back();
    p.serial = serial;
    p.granule.clear();
    for (int i = 0; i < 8; ++i) p.granule += char((granule >> (8 * i)) & 0xFF);
    p.lacing = QByteArray(1, '\x04');
    p.data = "data";
    return JoinPages({p});
  };
  struct TCase {
    const char* name;
    QByteArray after;
    int64_t samples;
  };
  const TCase cases[] = {
      {"nothing after the stream", QByteArray(), last},
      {"capture patterns that are no page", tagkit::ApeTag({{"Note", "OOggS OggS\x01 OggOggS"}}), last},
      {"a page of another stream", page("\x01\x02\x03\x04", 999999), last},
      {"a page without a granule position", page(pages.back().serial, ~uint64_t(0)), last},
      {"a later page of the stream", page(pages.back().serial, 123456), 123456},
      {"a page header cut short", QByteArray("OggS\0", 5) + QByteArray(10, '\x7F'), last},
  };
  for (const TCase& c : cases) {
    const QByteArray bytes = stream + c.after;
    const QString path = Path("case.ogg");
    ASSERT_TRUE(WriteBytes(path, bytes));
    TOggVorbis fromFile, fromMemory;
    ASSERT_TRUE(fromFile.ReadFromFile(path)) << c.name;
    ASSERT_TRUE(fromMemory.ReadFromMemory(bytes)) << c.name;
    EXPECT_EQ(fromFile.Samples(), c.samples) << c.name;
    EXPECT_EQ(fromMemory.Samples(), c.samples) << c.name;
  }
}

TEST_F(OggVorbisTest, SixChannelsAreRecognisedButNotValid) {
  // The identification header of a stereo file made to say six channels
  // (byte 11 of the packet, which starts after the one-segment table).
  const QString path = Encode("six.ogg", 0.5);
  QByteArray bytes = ReadBytes(path);
  ASSERT_EQ(uint8_t(bytes[26]), 1);
  ASSERT_EQ(bytes[28 + 11], 2);
  bytes[28 + 11] = 6;
  const uint32_t crc = PageCrc(bytes.left(58));
  for (int i = 0; i < 4; ++i) bytes[22 + i] = char((crc >> (8 * i)) & 0xFF);
  ASSERT_TRUE(WriteBytes(path, bytes));
  ASSERT_EQ(PageProblems(bytes, 0), QString());
  TOggVorbis ogg;
  EXPECT_TRUE(ogg.ReadFromFile(path));
  EXPECT_EQ(ogg.ChannelModeID(), 6);
  EXPECT_EQ(ogg.ChannelMode(), "Unknown");
  EXPECT_FALSE(ogg.Valid());
}

TEST_F(OggVorbisTest, RejectsWhatIsNotOggVorbis) {
  const QString good = Encode("tone.ogg", 0.5);
  const QByteArray bytes = ReadBytes(good);
  struct TCase {
    const char* name;
    QByteArray data;
  };
  QByteArray wrongCodec = bytes;
  wrongCodec.replace(28, 7, "\x01vorbiX");
  const TCase cases[] = {
      {"empty", QByteArray()},
      {"text", QByteArray("plain text, certainly not a stream")},
      {"first page only", bytes.left(58)},
      {"cut inside the comment header", bytes.left(120)},
      {"identification header of another codec", wrongCodec},
  };
  for (const TCase& c : cases) {
    TOggVorbis ogg;
    EXPECT_FALSE(ogg.ReadFromMemory(c.data)) << c.name;
    EXPECT_FALSE(ogg.Valid()) << c.name;
    const QString path = Path("case.ogg");
    ASSERT_TRUE(WriteBytes(path, c.data));
    EXPECT_FALSE(ogg.SaveTag(path)) << c.name;
    EXPECT_EQ(ReadBytes(path), c.data) << c.name << ": a failed save changed the file";
  }
}

TEST_F(OggVorbisTest, DamagedCommentHeaderIsReadButNeverRewritten) {
  const QString path = Encode("damaged.ogg", 0.5);
  QByteArray bytes = ReadBytes(path);
  const qsizetype packet = 58 + 27 + uint8_t(bytes[58 + 26]);
  ASSERT_EQ(bytes.mid(packet, 7), QByteArray("\x03vorbis"));
  const qsizetype countAt = packet + 11 + qsizetype(uint8_t(bytes[packet + 7]));
  bytes[countAt + 2] = char(0x10);  // far more comments than the header holds
  ASSERT_TRUE(WriteBytes(path, bytes));
  TOggVorbis ogg;
  EXPECT_TRUE(ogg.ReadFromFile(path));
  ogg.SetTitle("x");
  EXPECT_FALSE(ogg.SaveTag(path));
  EXPECT_EQ(ReadBytes(path), bytes);
}

TEST_F(OggVorbisTest, StandardFieldsRoundTripAndOtherCommentsStay) {
  struct TCase {
    const char* name;
    QString title, artist, album, date, genre, comment;
  };
  const TCase cases[] = {
      {"latin", "Title", "Artist", "Album", "1999", "Rock", "A comment"},
      {"cyrillic", "Звезда по имени Солнце", "Кино", "Звезда", "1989", "Рок", "Комментарий"},
      {"blanks are trimmed", "  padded  ", "x", "", "", "", ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = Encode("fields.ogg", 0.5);
    TOggVorbis original;
    ASSERT_TRUE(original.ReadFromFile(path));
    const QString encoder = CommentOf(original, "encoder");
    ASSERT_FALSE(encoder.isNull()) << "the encoder is expected to leave an ENCODER comment";
    SaveAndCheck(path, [&](TOggVorbis& ogg) {
      ogg.SetTitle(c.title);
      ogg.SetArtist(c.artist);
      ogg.SetAlbum(c.album);
      ogg.SetDate(c.date);
      ogg.SetGenre(c.genre);
      ogg.SetComment(c.comment);
    });
    TOggVorbis ogg;
    ASSERT_TRUE(ogg.ReadFromFile(path));
    EXPECT_TRUE(ogg.Valid());
    EXPECT_EQ(ogg.Title(), c.title.trimmed());
    EXPECT_EQ(ogg.Artist(), c.artist);
    EXPECT_EQ(ogg.Album(), c.album);
    EXPECT_EQ(ogg.Date(), c.date);
    EXPECT_EQ(ogg.Genre(), c.genre);
    EXPECT_EQ(ogg.Comment(), c.comment);
    EXPECT_EQ(CommentOf(ogg, "encoder"), encoder);
    // Empty fields are not written at all.
    EXPECT_EQ(CountOf(ogg, "ALBUM"), c.album.isEmpty() ? 0 : 1);
    EXPECT_EQ(ogg.Vendor(), original.Vendor());
    QFile::remove(path);
  }
}

TEST_F(OggVorbisTest, ClearTagEmptiesTheStandardFieldsOnly) {
  const QString path = Encode("clear.ogg", 0.5);
  SaveAndCheck(path, [](TOggVorbis& ogg) {
    ogg.SetTitle("t");
    ogg.SetArtist("a");
  });
  TOggVorbis ogg;
  ASSERT_TRUE(ogg.ReadFromFile(path));
  ASSERT_TRUE(ogg.ClearTag(path));
  ASSERT_TRUE(ogg.ReadFromFile(path));
  EXPECT_EQ(ogg.Title(), "");
  EXPECT_EQ(ogg.Artist(), "");
  EXPECT_FALSE(CommentOf(ogg, "encoder").isNull());
}

TEST_F(OggVorbisTest, TagInFrontIsSkippedAndKept) {
  const QString path = Encode("front.ogg", 0.5);
  const QByteArray id3 = Id3v2Tag();
  ASSERT_TRUE(WriteBytes(path, id3 + ReadBytes(path)));
  TOggVorbis ogg;
  ASSERT_TRUE(ogg.ReadFromFile(path));
  EXPECT_TRUE(ogg.Valid());
  EXPECT_EQ(ogg.ID3v2Size(), id3.size());
  SaveAndCheck(
      path, [](TOggVorbis& o) { o.SetTitle("behind the tag"); }, id3.size());
  const QByteArray after = ReadBytes(path);
  EXPECT_EQ(after.left(id3.size()), id3);
  EXPECT_EQ(after.mid(id3.size(), 4), "OggS");
  ASSERT_TRUE(ogg.ReadFromFile(path));
  EXPECT_EQ(ogg.Title(), "behind the tag");
}

TEST_F(OggVorbisTest, ApeTagAfterTheStreamIsKept) {
  const QString path = Encode("ape.ogg", 0.5);
  TOggVorbis plain;
  ASSERT_TRUE(plain.ReadFromFile(path));
  const QByteArray ape = tagkit::ApeTag({{"CueIn", "1500"}, {"Rating", "7"}});
  ASSERT_TRUE(WriteBytes(path, ReadBytes(path) + ape));
  TOggVorbis ogg;
  ASSERT_TRUE(ogg.ReadFromFile(path));
  EXPECT_EQ(ogg.Samples(), plain.Samples()) << "the last page is found before the tag";
  SaveAndCheck(path, [](TOggVorbis& o) { o.SetArtist("Someone with a longer name than before"); });
  EXPECT_TRUE(ReadBytes(path).endsWith(ape));
}

TEST_F(OggVorbisTest, CommentHeaderSpanningPagesIsWrittenAndReadBack) {
  const QString path = Encode("long.ogg", 0.5);
  int pagesBefore = 0;
  ASSERT_EQ(PageProblems(ReadBytes(path), 0, &pagesBefore), QString());
  // Far more than one page holds: the comment and setup headers move over
  // several pages and every later page is renumbered.
  QString longText;
  for (int i = 0; i < 12000; ++i) longText += QString("слово%1 ").arg(i % 10);
  SaveAndCheck(path, [&](TOggVorbis& ogg) { ogg.SetComment(longText); });
  int pagesLong = 0;
  ASSERT_EQ(PageProblems(ReadBytes(path), 0, &pagesLong), QString());
  EXPECT_GT(pagesLong, pagesBefore);
  TOggVorbis ogg;
  ASSERT_TRUE(ogg.ReadFromFile(path));
  EXPECT_TRUE(ogg.Valid());
  EXPECT_EQ(ogg.Comment(), longText.trimmed());
  if (!tagkit::Tool("vorbiscomment").isEmpty()) {
    // libogg checks every checksum and libvorbis the header packets.
    const tagkit::TRun r = tagkit::Run(tagkit::Tool("vorbiscomment"), {"-l", "-R", path});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(QString::fromUtf8(r.out).split('\n').contains("COMMENT=" + longText.trimmed()));
  }

  // And back to a single page.
  SaveAndCheck(path, [](TOggVorbis& o) { o.SetComment("short"); });
  int pagesShort = 0;
  ASSERT_EQ(PageProblems(ReadBytes(path), 0, &pagesShort), QString());
  EXPECT_EQ(pagesShort, pagesBefore);
  ASSERT_TRUE(ogg.ReadFromFile(path));
  EXPECT_EQ(ogg.Comment(), "short");
}

TEST_F(OggVorbisTest, AudioSharingThePageOfTheSetupHeaderKeepsItsLacing) {
  // The first audio page merged into the page that ends the setup header.
  const QString path = Encode("shared.ogg", 0.5);
  std::vector<TTestPage> pages = SplitPages(ReadBytes(path));
  ASSERT_GE(pages.size(), 3u);
  ASSERT_LE(pages[1].lacing.size() + pages[2].lacing.size(), 255);
  ASSERT_EQ(pages[2].type & 1, 0);
  pages[1].lacing += pages[2].lacing;
  pages[1].data += pages[2].data;
  pages[1].granule = pages[2].granule;
  pages[1].type = pages[2].type;
  pages.erase(pages.begin() + 2);
  for (size_t i = 2; i < pages.size(); ++i) --pages[i].sequence;
  ASSERT_TRUE(WriteBytes(path, JoinPages(pages)));
  ASSERT_EQ(PageProblems(ReadBytes(path), 0), QString());

  SaveAndCheck(path, [](TOggVorbis& ogg) { ogg.SetTitle("shared page"); });
  const std::vector<TTestPage> after = SplitPages(ReadBytes(path));
  ASSERT_EQ(after.size(), pages.size());
  EXPECT_EQ(after[1].granule, pages[1].granule);
  EXPECT_TRUE(after[1].lacing.endsWith(pages[1].lacing.mid(pages[1].lacing.size() - 10)));
  EXPECT_TRUE(after[1].data.endsWith(pages[1].data.right(1000)));
  TOggVorbis ogg;
  ASSERT_TRUE(ogg.ReadFromFile(path));
  EXPECT_EQ(ogg.Title(), "shared page");
}

// --- Other programs' comments, written with vorbiscomment ---

class OggVorbisToolTest : public OggVorbisTest {
 protected:
  // Replaces all comments of the file with the given lines (UTF-8).
  bool WriteWithVorbiscomment(const QString& path, const QStringList& lines) {
    const QString list = Path("comments.txt");
    if (!WriteBytes(list, lines.join('\n').toUtf8() + '\n')) return false;
    const tagkit::TRun r = tagkit::Run(tagkit::Tool("vorbiscomment"), {"-w", "-R", "-c", list, path});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    return r.exitCode == 0;
  }
  QStringList ListWithVorbiscomment(const QString& path) {
    const tagkit::TRun r = tagkit::Run(tagkit::Tool("vorbiscomment"), {"-l", "-R", path});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    return QString::fromUtf8(r.out).split('\n', Qt::SkipEmptyParts);
  }
};

TEST_F(OggVorbisToolTest, PerformerAndDescriptionStandInAndAreReplacedOnSave) {
  TAGKIT_NEED_TOOL("vorbiscomment");
  const QString path = Encode("performer.ogg", 0.5);
  ASSERT_TRUE(
      WriteWithVorbiscomment(path, {"PERFORMER=Исполнитель", "DESCRIPTION=Описание", "TRACKNUMBER=3/12",
                                    "REPLAYGAIN_TRACK_GAIN=-3.20 dB", "ENCODER=someone else"}));
  TOggVorbis ogg;
  ASSERT_TRUE(ogg.ReadFromFile(path));
  EXPECT_EQ(ogg.Artist(), "Исполнитель");
  EXPECT_EQ(ogg.Comment(), "Описание");
  EXPECT_EQ(ogg.Track(), 3);
  EXPECT_EQ(ogg.TrackText(), "3/12");

  // A save that changes nothing keeps them as they are.
  SaveAndCheck(path, [](TOggVorbis&) {});
  EXPECT_TRUE(ListWithVorbiscomment(path).contains("PERFORMER=Исполнитель"));
  // A changed artist and comment replace them.
  SaveAndCheck(path, [](TOggVorbis& o) {
    o.SetArtist("Артист");
    o.SetComment("Новое");
  });
  const QStringList lines = ListWithVorbiscomment(path);
  EXPECT_TRUE(lines.contains("ARTIST=Артист")) << lines.join(" | ").toStdString();
  EXPECT_TRUE(lines.contains("COMMENT=Новое"));
  EXPECT_TRUE(lines.contains("TRACKNUMBER=3/12"));
  EXPECT_TRUE(lines.contains("REPLAYGAIN_TRACK_GAIN=-3.20 dB"));
  EXPECT_TRUE(lines.contains("ENCODER=someone else"));
  for (const QString& line : lines) {
    EXPECT_FALSE(line.startsWith("PERFORMER=")) << line.toStdString();
    EXPECT_FALSE(line.startsWith("DESCRIPTION=")) << line.toStdString();
  }
}

TEST_F(OggVorbisToolTest, TheirWritesReadBackInOursAndOursInTheirs) {
  TAGKIT_NEED_TOOL("vorbiscomment");
  const QString path = Encode("oracle.ogg", 0.5);
  ASSERT_TRUE(WriteWithVorbiscomment(path, {"title=Группа крови", "Artist=Кино", "ALBUM=Альбом", "DATE=1988",
                                            "GENRE=Рок", "COMMENT=первый", "COMMENT=второй"}));
  TOggVorbis ogg;
  ASSERT_TRUE(ogg.ReadFromFile(path));
  EXPECT_EQ(ogg.Title(), "Группа крови");
  EXPECT_EQ(ogg.Artist(), "Кино");
  EXPECT_EQ(ogg.Album(), "Альбом");
  EXPECT_EQ(ogg.Date(), "1988");
  EXPECT_EQ(ogg.Genre(), "Рок");
  EXPECT_EQ(ogg.Comment(), "второй") << "a later comment of the same name wins";

  SaveAndCheck(path, [](TOggVorbis& o) {
    o.SetTitle("Новое название");
    o.SetGenre("");
  });
  const QStringList lines = ListWithVorbiscomment(path);
  EXPECT_TRUE(lines.contains("TITLE=Новое название")) << lines.join(" | ").toStdString();
  // Comments of fields that did not change stay as stored, both comments included.
  EXPECT_TRUE(lines.contains("Artist=Кино"));
  EXPECT_TRUE(lines.contains("ALBUM=Альбом"));
  EXPECT_TRUE(lines.contains("DATE=1988"));
  EXPECT_TRUE(lines.contains("COMMENT=первый"));
  EXPECT_TRUE(lines.contains("COMMENT=второй"));
  EXPECT_EQ(lines.filter("GENRE=").size(), 0);
}

TEST_F(OggVorbisToolTest, PictureCommentOverSeveralPagesSurvivesASave) {
  TAGKIT_NEED_TOOL("vorbiscomment");
  const QString path = Encode("picture.ogg", 0.5);
  // A picture block as FLAC defines it: type, MIME type, description,
  // dimensions, then the image bytes.
  auto be32 = [](QByteArray& out, uint32_t v) {
    for (int i = 3; i >= 0; --i) out.append(char((v >> (8 * i)) & 0xFF));
  };
  // Noise compresses badly, so the PNG needs well over one page.
  QImage noise(180, 180, QImage::Format_RGB32);
  uint32_t seed = 1;
  for (int y = 0; y < noise.height(); ++y)
    for (int x = 0; x < noise.width(); ++x) noise.setPixel(x, y, seed = seed * 1664525u + 1013904223u);
  QByteArray image;
  QBuffer buffer(&image);
  ASSERT_TRUE(buffer.open(QIODevice::WriteOnly) && noise.save(&buffer, "PNG"));
  ASSERT_GT(image.size(), 70000);
  QByteArray picture;
  be32(picture, 3);
  be32(picture, 9);
  picture += "image/png";
  be32(picture, 0);
  for (uint32_t v : {180u, 180u, 24u, 0u}) be32(picture, v);
  be32(picture, uint32_t(image.size()));
  picture += image;
  const QString base64 = QString::fromLatin1(picture.toBase64());
  ASSERT_TRUE(WriteWithVorbiscomment(path, {"TITLE=with cover", "METADATA_BLOCK_PICTURE=" + base64}));
  ASSERT_EQ(PageProblems(ReadBytes(path), 0), QString());
  TOggVorbis ogg;
  ASSERT_TRUE(ogg.ReadFromFile(path));
  EXPECT_EQ(ogg.Title(), "with cover");
  SaveAndCheck(path, [](TOggVorbis& o) { o.SetTitle("still with cover"); });
  const QStringList lines = ListWithVorbiscomment(path);
  EXPECT_TRUE(lines.contains("TITLE=still with cover"));
  EXPECT_TRUE(lines.contains("METADATA_BLOCK_PICTURE=" + base64)) << "the picture comment changed";
}

// --- mutagen ---

const char* const kMutagenDump = R"(
import sys, json
from mutagen.oggvorbis import OggVorbis
f = OggVorbis(sys.argv[1])
print(json.dumps({k.upper(): v for k, v in f.tags.as_dict().items()}, ensure_ascii=False))
)";

const char* const kMutagenWrite = R"(
import sys
from mutagen.oggvorbis import OggVorbis
f = OggVorbis(sys.argv[1])
f.tags.clear()
for pair in sys.argv[2:]:
    k, v = pair.split('=', 1)
    f.tags[k] = [v]
f.save()
)";

TEST_F(OggVorbisTest, MutagenReadsOurWritesAndWeReadMutagens) {
  TAGKIT_NEED_MUTAGEN();
  const QString path = Encode("mutagen.ogg", 0.5);
  SaveAndCheck(path, [](TOggVorbis& o) {
    o.SetTitle("Песня");
    o.SetArtist("Артист");
    o.SetAlbum("Пластинка");
    o.SetDate("2001");
    o.SetGenre("Поп");
    o.SetComment("Примечание");
  });
  tagkit::TRun r = tagkit::Mutagen(kMutagenDump, {path});
  ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
  const QString dump = QString::fromUtf8(r.out);
  for (const char* expected :
       {R"("TITLE": ["Песня"])", R"("ARTIST": ["Артист"])", R"("ALBUM": ["Пластинка"])",
        R"("DATE": ["2001"])", R"("GENRE": ["Поп"])", R"("COMMENT": ["Примечание"])"})
    EXPECT_TRUE(dump.contains(QString::fromUtf8(expected))) << expected << " in " << dump.toStdString();

  r = tagkit::Mutagen(kMutagenWrite, {path, "TITLE=Заголовок", "ARTIST=Исполнитель", "ALBUM=Сборник",
                                      "DATE=1977", "GENRE=Джаз", "COMMENT=Ёлка"});
  ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
  TOggVorbis ogg;
  ASSERT_TRUE(ogg.ReadFromFile(path));
  EXPECT_TRUE(ogg.Valid());
  EXPECT_EQ(ogg.Title(), "Заголовок");
  EXPECT_EQ(ogg.Artist(), "Исполнитель");
  EXPECT_EQ(ogg.Album(), "Сборник");
  EXPECT_EQ(ogg.Date(), "1977");
  EXPECT_EQ(ogg.Genre(), "Джаз");
  EXPECT_EQ(ogg.Comment(), "Ёлка");
}

}  // namespace
