#include <QBuffer>
#include <QFileInfo>
#include <QImage>
#include <functional>

#include "OggFlacWmaTestKit.h"
#include "WMAfile.h"

namespace {

using tagkit::ReadBytes;
using tagkit::WriteBytes;

QByteArray Guid(const char* text) {
  const QByteArray hex = QByteArray(text).replace("-", "");
  const QByteArray b = QByteArray::fromHex(hex);
  QByteArray g;
  for (int i : {3, 2, 1, 0, 5, 4, 7, 6}) g += b[i];
  return g + b.mid(8);
}

const QByteArray kHeaderGuid = Guid("75B22630-668E-11CF-A6D9-00AA0062CE6C");
const QByteArray kFilePropertiesGuid = Guid("8CABDCA1-A947-11CF-8EE4-00C00C205365");
const QByteArray kContentGuid = Guid("75B22633-668E-11CF-A6D9-00AA0062CE6C");
const QByteArray kExtendedGuid = Guid("D2D0A440-E307-11D2-97F0-00A0C95EA850");
const QByteArray kDataGuid = Guid("75B22636-668E-11CF-A6D9-00AA0062CE6C");

uint64_t Le64(const QByteArray& d, qsizetype at) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = v << 8 | uint8_t(d[at + i]);
  return v;
}
uint32_t Le32(const QByteArray& d, qsizetype at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | uint8_t(d[at + i]);
  return v;
}
int Le16(const QByteArray& d, qsizetype at) { return uint8_t(d[at]) | uint8_t(d[at + 1]) << 8; }

void PutLe16(QByteArray& out, int v) {
  out += char(v & 0xFF);
  out += char((v >> 8) & 0xFF);
}
void PutLe64(QByteArray& out, uint64_t v) {
  for (int i = 0; i < 8; ++i) out += char((v >> (8 * i)) & 0xFF);
}

QByteArray Wide(const QString& text) {
  QByteArray out;
  for (QChar c : text) PutLe16(out, c.unicode());
  PutLe16(out, 0);
  return out;
}

QString FromWide(const QByteArray& bytes) {
  QString s;
  for (qsizetype i = 0; i + 1 < bytes.size(); i += 2) {
    const int c = Le16(bytes, i);
    if (!c) break;
    s += QChar(c);
  }
  return s;
}

QByteArray Object(const QByteArray& guid, const QByteArray& body) {
  QByteArray o = guid;
  PutLe64(o, uint64_t(24 + body.size()));
  return o + body;
}

// The ASF header taken apart into its objects, and everything from the data object on.
struct TAsf {
  QByteArray headerFixed;  // the six bytes after the header's size and count
  std::vector<QByteArray> objects;
  QByteArray rest;
};

bool Split(const QByteArray& d, TAsf& asf) {
  if (d.size() < 30 || d.left(16) != kHeaderGuid) return false;
  const qsizetype headerSize = qsizetype(Le64(d, 16));
  const uint32_t count = Le32(d, 24);
  asf.headerFixed = d.mid(28, 2);
  qsizetype pos = 30;
  for (uint32_t i = 0; i < count; ++i) {
    const qsizetype size = qsizetype(Le64(d, pos + 16));
    if (size < 24 || pos + size > headerSize) return false;
    asf.objects.push_back(d.mid(pos, size));
    pos += size;
  }
  asf.rest = d.mid(headerSize);
  return asf.rest.startsWith(kDataGuid);
}

QByteArray Join(const TAsf& asf) {
  QByteArray body;
  for (const QByteArray& o : asf.objects) body += o;
  QByteArray d = kHeaderGuid;
  PutLe64(d, uint64_t(30 + body.size()));
  tagkit::PutLe32(d, uint32_t(asf.objects.size()));
  return d + asf.headerFixed + body + asf.rest;
}

int IndexOf(const TAsf& asf, const QByteArray& guid) {
  for (size_t i = 0; i < asf.objects.size(); ++i)
    if (asf.objects[i].startsWith(guid)) return int(i);
  return -1;
}

QByteArray ContentDescription(const QStringList& five) {
  QByteArray lengths, texts;
  for (const QString& t : five) {
    const QByteArray w = Wide(t);
    PutLe16(lengths, int(w.size()));
    texts += w;
  }
  return Object(kContentGuid, lengths + texts);
}

struct TAttr {
  QString name;
  int type;
  QByteArray value;
};
TAttr Text(const QString& name, const QString& value) { return {name, 0, Wide(value)}; }
TAttr Dword(const QString& name, uint32_t value) {
  QByteArray v;
  tagkit::PutLe32(v, value);
  return {name, 3, v};
}

QByteArray Attribute(const TAttr& a) {
  QByteArray out;
  const QByteArray name = Wide(a.name);
  PutLe16(out, int(name.size()));
  out += name;
  PutLe16(out, a.type);
  PutLe16(out, int(a.value.size()));
  return out + a.value;
}

QByteArray ExtendedDescription(const std::vector<TAttr>& attrs) {
  QByteArray body;
  PutLe16(body, int(attrs.size()));
  for (const TAttr& a : attrs) body += Attribute(a);
  return Object(kExtendedGuid, body);
}

// The attributes of every Extended Content Description object of the file.
std::vector<TAttr> AttributesOf(const QByteArray& file) {
  std::vector<TAttr> list;
  TAsf asf;
  if (!Split(file, asf)) return list;
  for (const QByteArray& o : asf.objects) {
    if (!o.startsWith(kExtendedGuid)) continue;
    const int count = Le16(o, 24);
    qsizetype at = 26;
    for (int i = 0; i < count; ++i) {
      TAttr a;
      const int nameLength = Le16(o, at);
      a.name = FromWide(o.mid(at + 2, nameLength));
      at += 2 + nameLength;
      a.type = Le16(o, at);
      const int valueLength = Le16(o, at + 2);
      a.value = o.mid(at + 4, valueLength);
      at += 4 + valueLength;
      list.push_back(a);
    }
  }
  return list;
}

std::vector<TAttr> Named(const std::vector<TAttr>& list, const QString& name) {
  std::vector<TAttr> out;
  for (const TAttr& a : list)
    if (a.name == name) out.push_back(a);
  return out;
}

// A "WM/Picture" value: picture type, data length, MIME type, description, PNG bytes.
QByteArray PictureValue() {
  QImage image(2, 2, QImage::Format_RGB32);
  image.fill(Qt::red);
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  QByteArray v(1, '\x03');
  tagkit::PutLe32(v, uint32_t(png.size()));
  return v + Wide("image/png") + Wide("") + png;
}

class WmaFileTest : public tagkit::TEncodedFixture {
 protected:
  void Reshape(const QString& path, const std::function<void(TAsf&)>& edit) {
    TAsf asf;
    ASSERT_TRUE(Split(ReadBytes(path), asf));
    edit(asf);
    ASSERT_TRUE(WriteBytes(path, Join(asf)));
  }

  // A file whose header carries the descriptions a typical tagger leaves.
  QString Tagged(const QString& name) {
    const QString path = Encode(name, 1.0);
    Reshape(path, [](TAsf& asf) {
      const int ecd = IndexOf(asf, kExtendedGuid);
      asf.objects.erase(asf.objects.begin() + ecd);
      asf.objects.insert(asf.objects.begin() + 1,
                         ContentDescription({"CD title", "CD author", "© someone", "a description", "5"}));
      asf.objects.insert(asf.objects.begin() + 2, ExtendedDescription({Text("WM/AlbumTitle", "The album"),
                                                                       Text("WM/Title", "Later title"),
                                                                       Text("WM/Year", "1999"),
                                                                       Text("WM/Genre", "Rock"),
                                                                       Text("WM/GenreID", "(17)"),
                                                                       Dword("WM/TrackNumber", 7),
                                                                       Text("WM/AlbumArtist", "Various"),
                                                                       Text("WMFSDKVersion", "12.0"),
                                                                       {"WM/Picture", 1, PictureValue()}}));
    });
    return path;
  }

  void SaveAndCheck(const QString& path, const std::function<void(TWMA&)>& edit) {
    TAsf before;
    ASSERT_TRUE(Split(ReadBytes(path), before));
    const std::vector<float> samples = tagkit::Samples(path);
    TWMA wma;
    ASSERT_TRUE(wma.LoadFromFile(path));
    edit(wma);
    ASSERT_TRUE(wma.SaveToFile(path));
    const QByteArray bytes = ReadBytes(path);
    TAsf after;
    ASSERT_TRUE(Split(bytes, after)) << "the header no longer walks to the data object";
    EXPECT_TRUE(after.rest == before.rest) << "the data object or what follows it changed";
    const int fp = IndexOf(after, kFilePropertiesGuid);
    ASSERT_GE(fp, 0);
    EXPECT_EQ(Le64(after.objects[size_t(fp)], 40), uint64_t(bytes.size()))
        << "file size in the file properties";
    EXPECT_EQ(tagkit::Samples(path), samples);
    if (!tagkit::Tool("ffmpeg").isEmpty()) {
      EXPECT_EQ(tagkit::FfmpegDecodeErrors(path), QByteArray());
    }
    EXPECT_FALSE(QFile::exists(path + "~"));
  }
};

TEST_F(WmaFileTest, ReadsStreamParametersOfAnEncodedFile) {
  const QString path = Encode("tone.wma", 1.0);
  TWMA wma;
  ASSERT_TRUE(wma.LoadFromFile(path));
  EXPECT_TRUE(wma.Valid());
  EXPECT_TRUE(wma.IsValidFile());
  EXPECT_TRUE(wma.IsTag());
  EXPECT_EQ(wma.ChannelModeID(), 2);
  EXPECT_EQ(wma.ChannelMode(), "Stereo");
  EXPECT_EQ(wma.SampleRate(), 44100);
  EXPECT_EQ(wma.BitRate(), 128);
  EXPECT_NEAR(wma.Duration(), 1.0, 0.2);
  EXPECT_EQ(wma.FileSize(), QFileInfo(path).size());
  EXPECT_FALSE(wma.EncoderName().isEmpty()) << "the codec list names the codec";
}

TEST_F(WmaFileTest, DescriptionsAreReadInHeaderOrder) {
  const QString path = Tagged("tagged.wma");
  TWMA wma;
  ASSERT_TRUE(wma.LoadFromFile(path));
  EXPECT_EQ(wma.Title(), "Later title") << "the attribute comes after the content description";
  EXPECT_EQ(wma.Artist(), "CD author");
  EXPECT_EQ(wma.Album(), "The album");
  EXPECT_EQ(wma.Year(), "1999");
  EXPECT_EQ(wma.Genre(), "Rock");
  EXPECT_EQ(wma.GenreID(), "(17)");
  EXPECT_EQ(wma.Comment(), "a description");
  EXPECT_EQ(wma.Copyright(), "© someone");
  EXPECT_EQ(wma.Rating(), "5");
  EXPECT_EQ(wma.Encoder(), "12.0");
  EXPECT_EQ(wma.TrackNumber(), "7");

  // With the objects the other way round, the content description wins.
  Reshape(path, [](TAsf& asf) { std::swap(asf.objects[1], asf.objects[2]); });
  ASSERT_TRUE(wma.LoadFromFile(path));
  EXPECT_EQ(wma.Title(), "CD title");
  EXPECT_EQ(wma.Album(), "The album");
}

TEST_F(WmaFileTest, AttributeNamesMatchTrimmedAndInAnyCase) {
  struct TCase {
    const char* label;
    QString name;
    bool matches;
  };
  const TCase cases[] = {
      {"as written", "WM/AlbumTitle", true},
      {"lower case", "wm/albumtitle", true},
      {"blanks and controls around", " \tWM/AlbumTitle \x01", true},
      {"ends at its first zero", QString("WM/AlbumTitle") + QChar(0) + "junk", true},
      {"dotless i, upper case I", QString::fromUtf8("WM/AlbumT\u0131tle"), true},
      {"longer than any written name", "WM/ALBUMTITLE" + QString(70, ' '), true},
      {"one letter more", "WM/AlbumTitles", false},
      {"a prefix only", "WM/Album", false},
      {"full-width letters", QString::fromUtf8("\uFF37\uFF2D/AlbumTitle"), false},
  };
  for (const TCase& c : cases) {
    TAsf asf;
    asf.headerFixed = QByteArray("\x01\x02", 2);
    asf.objects = {ExtendedDescription({Text(c.name, "The album")})};
    asf.rest = kDataGuid + QByteArray(26, '\0');
    TWMA wma;
    ASSERT_TRUE(wma.LoadFromMemory(Join(asf))) << c.label;
    EXPECT_EQ(wma.Album(), c.matches ? "The album" : "") << c.label;
  }
}

TEST_F(WmaFileTest, DateTimeIsTheLastWriteOfTheLoadedFile) {
  const QString path = Encode("dated.wma", 0.3);
  const QDateTime written = QDateTime::fromMSecsSinceEpoch(1234567890123, Qt::UTC);
  {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.setFileTime(written, QFileDevice::FileModificationTime));
  }
  TWMA wma;
  ASSERT_TRUE(wma.LoadFromFile(path));
  EXPECT_EQ(wma.DateTime(), written);
  EXPECT_EQ(wma.DateTime().timeSpec(), Qt::UTC);
  ASSERT_TRUE(wma.LoadFromMemory(ReadBytes(path)));
  EXPECT_FALSE(wma.DateTime().isValid()) << "bytes in memory have no file time";
}

TEST_F(WmaFileTest, SaveRewritesBothDescriptionsAndKeepsEveryOtherAttribute) {
  const QString path = Tagged("save.wma");
  const std::vector<TAttr> before = AttributesOf(ReadBytes(path));
  for (int round = 0; round < 2; ++round) {
    SaveAndCheck(path, [](TWMA& w) {
      w.SetTitle("Новое название");
      w.SetArtist("Исполнитель");
      w.SetYear("2000");
      w.SetAlbum("");
    });
  }
  TWMA wma;
  ASSERT_TRUE(wma.LoadFromFile(path));
  EXPECT_EQ(wma.Title(), "Новое название") << "a stale WM/Title must not override the new title";
  EXPECT_EQ(wma.Artist(), "Исполнитель");
  EXPECT_EQ(wma.Year(), "2000");
  EXPECT_EQ(wma.Album(), "");
  EXPECT_EQ(wma.Genre(), "Rock");
  EXPECT_EQ(wma.Comment(), "a description");
  EXPECT_EQ(wma.Copyright(), "© someone");

  const std::vector<TAttr> after = AttributesOf(ReadBytes(path));
  for (const char* kept : {"WM/AlbumArtist", "WM/Picture", "WM/TrackNumber", "WMFSDKVersion"}) {
    SCOPED_TRACE(kept);
    const auto was = Named(before, kept);
    const auto is = Named(after, kept);
    ASSERT_EQ(is.size(), 1u);
    EXPECT_EQ(is[0].type, was[0].type);
    EXPECT_EQ(is[0].value, was[0].value);
  }
  ASSERT_EQ(Named(after, "WM/Year").size(), 1u);
  EXPECT_EQ(Named(after, "WM/Year")[0].value, Wide("2000"));
  ASSERT_EQ(Named(after, "WM/GenreID").size(), 1u);
  EXPECT_EQ(Named(after, "WM/GenreID")[0].value, Wide("(17)")) << "parentheses must not pile up over saves";
  TAsf asf;
  ASSERT_TRUE(Split(ReadBytes(path), asf));
  int descriptions = 0;
  for (const QByteArray& o : asf.objects)
    descriptions += o.startsWith(kContentGuid) || o.startsWith(kExtendedGuid);
  EXPECT_EQ(descriptions, 2);
}

TEST_F(WmaFileTest, TextsLongerThanTheReaderKeepsSurviveASave) {
  const QString path = Encode("lyrics.wma", 0.5);
  QString lyrics;
  for (int i = 0; lyrics.size() < 6000; ++i) lyrics += QString("Строка %1 песни\n").arg(i);
  Reshape(path, [&](TAsf& asf) {
    asf.objects[size_t(IndexOf(asf, kExtendedGuid))] = ExtendedDescription({Text("WM/Lyrics", lyrics)});
  });
  TWMA wma;
  ASSERT_TRUE(wma.LoadFromFile(path));
  EXPECT_GE(wma.Lyrics().size(), 4090);
  EXPECT_LE(wma.Lyrics().size(), 4096);
  EXPECT_TRUE(lyrics.startsWith(wma.Lyrics()));
  SaveAndCheck(path, [](TWMA& w) { w.SetTitle("long song"); });
  const auto stored = Named(AttributesOf(ReadBytes(path)), "WM/Lyrics");
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(FromWide(stored[0].value), lyrics);
}

TEST_F(WmaFileTest, MissingDescriptionObjectsAreAddedAndCounted) {
  struct TCase {
    const char* name;
    bool removeExtended;
    bool addContent;
    int added;
  };
  const TCase cases[] = {{"only the extended description present", false, false, 1},
                         {"only the content description present", true, true, 1},
                         {"neither present", true, false, 2}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = Encode("missing.wma", 0.5);
    Reshape(path, [&](TAsf& asf) {
      if (c.removeExtended) asf.objects.erase(asf.objects.begin() + IndexOf(asf, kExtendedGuid));
      if (c.addContent) asf.objects.push_back(ContentDescription({"t", "a", "", "", ""}));
    });
    TAsf before;
    ASSERT_TRUE(Split(ReadBytes(path), before));
    SaveAndCheck(path, [](TWMA& w) {
      w.SetAlbum("Added");
      w.SetTitle("Title");
    });
    TAsf after;
    ASSERT_TRUE(Split(ReadBytes(path), after));
    EXPECT_EQ(after.objects.size(), before.objects.size() + size_t(c.added));
    EXPECT_EQ(Le32(ReadBytes(path), 24), uint32_t(after.objects.size()));
    TWMA wma;
    ASSERT_TRUE(wma.LoadFromFile(path));
    EXPECT_TRUE(wma.IsTag());
    EXPECT_EQ(wma.Album(), "Added");
    EXPECT_EQ(wma.Title(), "Title");
    QFile::remove(path);
  }
}

TEST_F(WmaFileTest, ApeTagAfterTheDataIsKept) {
  const QString path = Encode("ape.wma", 0.5);
  const QByteArray ape = tagkit::ApeTag({{"CueIn", "1500"}});
  ASSERT_TRUE(WriteBytes(path, ReadBytes(path) + ape));
  SaveAndCheck(path, [](TWMA& w) { w.SetTitle("A title"); });
  EXPECT_TRUE(ReadBytes(path).endsWith(ape));
}

TEST_F(WmaFileTest, RemoveTagEmptiesTheTexts) {
  const QString path = Tagged("remove.wma");
  TWMA wma;
  ASSERT_TRUE(wma.LoadFromFile(path));
  ASSERT_TRUE(wma.RemoveTag(path));
  ASSERT_TRUE(wma.LoadFromFile(path));
  for (int slot = TWMA::slTitle; slot <= TWMA::slComment; ++slot)
    EXPECT_EQ(wma.Text(TWMA::TSlot(slot)), "") << "slot " << slot;
  EXPECT_EQ(Named(AttributesOf(ReadBytes(path)), "WM/AlbumArtist").size(), 1u);
}

TEST_F(WmaFileTest, FileThatIsNotAsfReadsEmptyAndStaysUnchanged) {
  const QString path = Path("not-asf.wma");
  const QByteArray junk = QByteArray("RIFF") + QByteArray(400, '\x11');
  ASSERT_TRUE(WriteBytes(path, junk));
  TWMA wma;
  ASSERT_TRUE(wma.LoadFromFile(path));
  EXPECT_TRUE(wma.Valid());
  EXPECT_FALSE(wma.IsValidFile());
  EXPECT_EQ(wma.Title(), "");
  EXPECT_EQ(wma.Artist(), "");
  wma.SetTitle("ignored");
  EXPECT_TRUE(wma.SaveToFile(path));
  EXPECT_EQ(ReadBytes(path), junk);

  EXPECT_FALSE(wma.LoadFromFile(Path("missing.wma")));
  EXPECT_FALSE(wma.Valid());
}

TEST_F(WmaFileTest, DamagedHeaderIsNeverWritten) {
  const QString path = Encode("damaged.wma", 0.5);
  QByteArray bytes = ReadBytes(path);
  // The first object claims to run past the header.
  for (int i = 0; i < 8; ++i) bytes[30 + 16 + i] = char(0x7F);
  ASSERT_TRUE(WriteBytes(path, bytes));
  TWMA wma;
  EXPECT_TRUE(wma.LoadFromFile(path));
  wma.SetTitle("x");
  EXPECT_FALSE(wma.SaveToFile(path));
  EXPECT_EQ(ReadBytes(path), bytes);
}

// --- mutagen ---

TEST_F(WmaFileTest, MutagenReadsOurWritesAndWeReadMutagens) {
  TAGKIT_NEED_MUTAGEN();
  const QString path = Tagged("mutagen.wma");
  SaveAndCheck(path, [](TWMA& w) {
    w.SetTitle("Песня");
    w.SetArtist("Артист");
    w.SetAlbum("Пластинка");
    w.SetYear("2001");
    w.SetGenre("Поп");
    w.SetComment("Примечание");
  });
  const char* const dump = R"(
import sys
from mutagen.asf import ASF
f = ASF(sys.argv[1])
for k in ['Title', 'Author', 'WM/AlbumTitle', 'WM/Year', 'WM/Genre', 'Description', 'WM/AlbumArtist', 'WM/TrackNumber']:
    print(k + '=' + str(f.tags[k][0]))
)";
  tagkit::TRun r = tagkit::Mutagen(dump, {path});
  ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
  EXPECT_EQ(
      QString::fromUtf8(r.out).split('\n', Qt::SkipEmptyParts),
      QStringList({"Title=Песня", "Author=Артист", "WM/AlbumTitle=Пластинка", "WM/Year=2001", "WM/Genre=Поп",
                   "Description=Примечание", "WM/AlbumArtist=Various", "WM/TrackNumber=7"}));

  r = tagkit::Mutagen(R"(
import sys
from mutagen.asf import ASF
f = ASF(sys.argv[1])
f.tags.clear()
f['Title'] = 'Заголовок'; f['Author'] = 'Исполнитель'; f['WM/AlbumTitle'] = 'Сборник'
f['WM/Year'] = '1977'; f['WM/Genre'] = 'Джаз'; f['Description'] = 'Ёлка'
f.save()
)",
                      {path});
  ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
  TWMA wma;
  ASSERT_TRUE(wma.LoadFromFile(path));
  EXPECT_EQ(wma.Title(), "Заголовок");
  EXPECT_EQ(wma.Artist(), "Исполнитель");
  EXPECT_EQ(wma.Album(), "Сборник");
  EXPECT_EQ(wma.Year(), "1977");
  EXPECT_EQ(wma.Genre(), "Джаз");
  EXPECT_EQ(wma.Comment(), "Ёлка");
}

}  // namespace
