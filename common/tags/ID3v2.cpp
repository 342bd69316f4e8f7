#include "ID3v2.h"

#include <QRegularExpression>
#include <algorithm>
#include <cstring>
#include <memory>

#include "CodePage.h"
#include "ID3v1.h"
#include "TagFile.h"

namespace {

// The fields' frames, versions 3/4 and version 2: title, artist, album, track,
// year, genre, comment, composer, encoder, copyright, language, link, and the
// second sources of year, artist, title and album.
constexpr int kKnownFrames = 16;
const char* const kIds34[kKnownFrames] = {"TIT2", "TPE1", "TALB", "TRCK", "TYER", "TCON", "COMM", "TCOM",
                                          "TENC", "TCOP", "TLAN", "WXXX", "TDRC", "TOPE", "TIT1", "TOAL"};
const char* const kIds2[kKnownFrames] = {"TT2", "TP1", "TAL", "TRK", "TYE", "TCO", "COM", "TCM",
                                         "TEN", "TCR", "TLA", "WXX", "TOR", "TOA", "TT1", "TOT"};
enum : int {
  slTitle,
  slArtist,
  slAlbum,
  slTrack,
  slYear,
  slGenre,
  slComment,
  slComposer,
  slEncoder,
  slCopyright,
  slLanguage,
  slLink,
  slYear2,
  slArtist2,
  slTitle2,
  slAlbum2
};

constexpr int64_t kV2FrameRead = 500;
// A whole-tag unsynchronisation is undone in memory; larger tags are taken for damage.
constexpr int64_t kMaxUnsyncTag = int64_t(64) << 20;

// Version 2 identifiers and their version 3/4 counterparts; a version 2 frame
// not listed has none.
const char* const kV2Upgrade[][2] = {
    {"BUF", "RBUF"}, {"CNT", "PCNT"}, {"COM", "COMM"}, {"CRA", "AENC"}, {"ETC", "ETCO"}, {"GEO", "GEOB"},
    {"GP1", "GRP1"}, {"IPL", "IPLS"}, {"LNK", "LINK"}, {"MCI", "MCDI"}, {"MLL", "MLLT"}, {"MVI", "MVIN"},
    {"MVN", "MVNM"}, {"PIC", "APIC"}, {"POP", "POPM"}, {"REV", "RVRB"}, {"RVA", "RVAD"}, {"SLT", "SYLT"},
    {"STC", "SYTC"}, {"TAL", "TALB"}, {"TBP", "TBPM"}, {"TCM", "TCOM"}, {"TCO", "TCON"}, {"TCP", "TCMP"},
    {"TCR", "TCOP"}, {"TDA", "TDAT"}, {"TDY", "TDLY"}, {"TEN", "TENC"}, {"TFT", "TFLT"}, {"TIM", "TIME"},
    {"TKE", "TKEY"}, {"TLA", "TLAN"}, {"TLE", "TLEN"}, {"TMT", "TMED"}, {"TOA", "TOPE"}, {"TOF", "TOFN"},
    {"TOL", "TOLY"}, {"TOR", "TORY"}, {"TOT", "TOAL"}, {"TP1", "TPE1"}, {"TP2", "TPE2"}, {"TP3", "TPE3"},
    {"TP4", "TPE4"}, {"TPA", "TPOS"}, {"TPB", "TPUB"}, {"TRC", "TSRC"}, {"TRD", "TRDA"}, {"TRK", "TRCK"},
    {"TS2", "TSO2"}, {"TSA", "TSOA"}, {"TSC", "TSOC"}, {"TSI", "TSIZ"}, {"TSP", "TSOP"}, {"TSS", "TSSE"},
    {"TST", "TSOT"}, {"TT1", "TIT1"}, {"TT2", "TIT2"}, {"TT3", "TIT3"}, {"TXT", "TEXT"}, {"TXX", "TXXX"},
    {"TYE", "TYER"}, {"UFI", "UFID"}, {"ULT", "USLT"}, {"WAF", "WOAF"}, {"WAR", "WOAR"}, {"WAS", "WOAS"},
    {"WCM", "WCOM"}, {"WCP", "WCOP"}, {"WPB", "WPUB"}, {"WXX", "WXXX"}};

// Frame format flags, second byte.
constexpr uint16_t kV3Compressed = 0x0080, kV3Encrypted = 0x0040, kV3Grouped = 0x0020;
constexpr uint16_t kV4Grouped = 0x0040, kV4Compressed = 0x0008, kV4Encrypted = 0x0004, kV4Unsync = 0x0002,
                   kV4DataLength = 0x0001;
constexpr uint8_t kHeaderUnsync = 0x80, kHeaderExtended = 0x40;

int KnownSlot(QByteArrayView id, int version) {
  const char* const* ids = version == 2 ? kIds2 : kIds34;
  for (int i = 0; i < kKnownFrames; ++i)
    if (id == QByteArrayView(ids[i])) return i;
  return -1;
}

uint32_t SyncSafe(const char* p) {
  auto b = reinterpret_cast<const unsigned char*>(p);
  return uint32_t(b[0] & 0x7F) << 21 | uint32_t(b[1] & 0x7F) << 14 | uint32_t(b[2] & 0x7F) << 7 |
         (b[3] & 0x7F);
}

void PutSyncSafe(char* p, uint32_t v) {
  p[0] = char((v >> 21) & 0x7F);
  p[1] = char((v >> 14) & 0x7F);
  p[2] = char((v >> 7) & 0x7F);
  p[3] = char(v & 0x7F);
}

QByteArray SyncSafeBytes(uint32_t v) {
  QByteArray out(4, '\0');
  PutSyncSafe(out.data(), v);
  return out;
}

// FF 00 back to FF.
QByteArray Resynchronise(QByteArrayView data) {
  QByteArray out;
  out.reserve(data.size());
  for (qsizetype i = 0; i < data.size(); ++i) {
    out.append(data[i]);
    if (uint8_t(data[i]) == 0xFF && i + 1 < data.size() && data[i + 1] == 0) ++i;
  }
  return out;
}

// UTF-16 units up to the first zero unit; a leading byte-order mark is
// skipped, and FE FF selects big-endian.
QString DecodeUtf16(const char* p, qsizetype n) {
  auto b = reinterpret_cast<const unsigned char*>(p);
  qsizetype i = 0;
  bool bigEndian = false;
  if (n >= 2 && b[0] == 0xFF && b[1] == 0xFE) {
    i = 2;
  } else if (n >= 2 && b[0] == 0xFE && b[1] == 0xFF) {
    bigEndian = true;
    i = 2;
  }
  QString out;
  out.reserve((n - i) / 2);
  for (; i + 1 < n; i += 2) {
    const char16_t u = bigEndian ? char16_t(b[i] << 8 | b[i + 1]) : char16_t(b[i] | b[i + 1] << 8);
    if (u == 0) break;
    out.append(QChar(u));
  }
  return out;
}

// Offset just past the description terminator that starts at from: two zero
// bytes on a unit boundary for UTF-16, one zero byte otherwise; -1 when none.
qsizetype SkipDescription(const QByteArray& c, qsizetype from, uint8_t encoding) {
  if (encoding == 1 || encoding == 2) {
    for (qsizetype i = from; i + 1 < c.size(); i += 2)
      if (c[i] == 0 && c[i + 1] == 0) return i + 2;
    return -1;
  }
  const qsizetype z = c.indexOf('\0', from);
  return z < 0 ? -1 : z + 1;
}

QByteArray Utf16Bytes(const QString& text) {
  QByteArray out;
  out.reserve(2 + text.size() * 2 + 2);
  out.append("\xFF\xFE", 2);
  for (QChar c : text) {
    out.append(char(c.unicode() & 0xFF));
    out.append(char(c.unicode() >> 8));
  }
  out.append("\0\0", 2);
  return out;
}

QByteArray Utf16Frame(const QString& text) { return QByteArray(1, '\x01') + Utf16Bytes(text); }

// The description of a comment frame's content and where its text starts; -1 when damaged.
qsizetype CommentTextStart(const QByteArray& comm) {
  if (comm.size() < 4) return -1;
  return SkipDescription(comm, 4, uint8_t(comm[0]));
}

bool HasEmptyDescription(const QByteArray& comm) {
  if (comm.size() < 5) return comm.size() == 4;
  const uint8_t encoding = uint8_t(comm[0]);
  if (encoding == 1 || encoding == 2) {
    // Empty, or a byte-order mark alone, before the terminator.
    const QByteArray d = comm.mid(4, 4);
    return d.startsWith(QByteArray(2, '\0')) || d == QByteArray("\xFF\xFE\0\0", 4) ||
           d == QByteArray("\xFE\xFF\0\0", 4);
  }
  return comm[4] == 0;
}

// The data of a frame as the text decoders want it: group byte and data
// length indicator skipped, unsynchronisation undone. Empty for compressed or
// encrypted frames, which are carried but not read.
QByteArray ReadableContent(const TTagInfo& info, size_t i) {
  const QByteArray& raw = info.Frame[i];
  const uint16_t flags = info.FrameFlags[i];
  if (info.Version == 3) {
    if (flags & (kV3Compressed | kV3Encrypted)) return {};
    return (flags & kV3Grouped) ? raw.mid(1) : raw;
  }
  if (info.Version != 4) return raw;
  if (flags & (kV4Compressed | kV4Encrypted)) return {};
  QByteArray data = raw;
  if (flags & kV4Grouped) data = data.mid(1);
  if (flags & kV4DataLength) data = data.mid(4);
  if ((flags & kV4Unsync) || (info.Flags & kHeaderUnsync)) data = Resynchronise(data);
  return data;
}

// The ID3v1 genre name for a number, or an empty text when there is none.
QString GenreName(QStringView digits) {
  bool ok = false;
  const int n = digits.toInt(&ok);
  return ok && n >= 0 && n < ID3v1Genres().size() ? ID3v1Genres()[n] : QString();
}

// A version 2 picture: encoding, three-letter image format, type, description, data.
QByteArray UpgradePicture(const QByteArray& pic) {
  if (pic.size() < 4) return {};
  const QByteArray format = pic.mid(1, 3).toUpper();
  QByteArray mime;
  if (format == "JPG")
    mime = "image/jpeg";
  else if (format == "PNG")
    mime = "image/png";
  else
    mime = "image/" + tagio::TrimControl(pic.mid(1, 3)).toLower();
  return pic.left(1) + mime + '\0' + pic.mid(4);
}

// A version 2 date and time (DDMM and HHMM) with the year, as a version 4 time stamp.
QString TimeStamp(const QString& year, const QString& date, const QString& time) {
  static const QRegularExpression yearRe(QStringLiteral("^[0-9]+$"));
  static const QRegularExpression pairRe(QStringLiteral("^([0-9]{2})([0-9]{2})$"));
  if (!yearRe.match(year).hasMatch()) return {};
  QString stamp = year;
  const auto d = pairRe.match(date);
  if (!d.hasMatch()) return stamp;
  stamp += QStringLiteral("-%1-%2").arg(d.captured(2), d.captured(1));
  const auto t = pairRe.match(time);
  if (t.hasMatch()) stamp += QStringLiteral("T%1:%2:00").arg(t.captured(1), t.captured(2));
  return stamp;
}

struct TOutFrame {
  QByteArray id;
  uint16_t flags = 0;
  QByteArray content;
};

// The frames of the present tag in version 4 form.
std::vector<TOutFrame> UpgradedFrames(const TTagInfo& present, QStringList* dropped) {
  std::vector<TOutFrame> out;
  const size_t n = present.Frame.size();
  if (present.Version == 2) {
    QString year, date, time;
    for (size_t i = 0; i < n; ++i) {
      const QByteArray& id = present.FrameIDs[i];
      if (id == "TYE") year = TID3v2::DecodeText(present.Frame[i]);
      if (id == "TDA") date = TID3v2::DecodeText(present.Frame[i]);
      if (id == "TIM") time = TID3v2::DecodeText(present.Frame[i]);
    }
    const QString stamp = (date.isEmpty() && time.isEmpty()) ? QString() : TimeStamp(year, date, time);
    for (size_t i = 0; i < n; ++i) {
      const QByteArray& id = present.FrameIDs[i];
      // Date and time go into the time stamp, which holds them in version 4.
      if ((id == "TDA" || id == "TIM") && !stamp.isEmpty()) continue;
      const char* upgraded = nullptr;
      for (const auto& pair : kV2Upgrade)
        if (id == pair[0]) upgraded = pair[1];
      if (!upgraded) {
        if (dropped) dropped->append(QString::fromLatin1(id));
        continue;
      }
      QByteArray content = id == "PIC" ? UpgradePicture(present.Frame[i]) : present.Frame[i];
      if (content.isEmpty()) {
        if (dropped) dropped->append(QString::fromLatin1(id));
        continue;
      }
      out.push_back({upgraded, 0, content});
    }
    if (!stamp.isEmpty()) out.push_back({"TDRC", 0, QByteArray(1, '\0') + stamp.toLatin1()});
    return out;
  }
  for (size_t i = 0; i < n; ++i) {
    const QByteArray& id = present.FrameIDs[i];
    const uint16_t flags = present.FrameFlags[i];
    if (present.Version == 4) {
      // The new header carries no unsynchronisation: frames that relied on it say so themselves.
      const bool unsync = (present.Flags & kHeaderUnsync) && !(flags & (kV4Compressed | kV4Encrypted));
      out.push_back({id, uint16_t(flags | (unsync ? kV4Unsync : 0)), present.Frame[i]});
      continue;
    }
    // Version 3 status flags move one bit down; a compressed frame gets a data length indicator.
    uint16_t v4 = uint16_t((flags >> 1) & 0x7000);
    QByteArray content = present.Frame[i];
    if (flags & (kV3Encrypted | kV3Grouped)) {
      if (dropped) dropped->append(QString::fromLatin1(id));
      continue;
    }
    if (flags & kV3Compressed) {
      if (content.size() < 4) continue;
      content = SyncSafeBytes(tagio::Be32(content.constData())) + content.mid(4);
      v4 |= kV4Compressed | kV4DataLength;
    }
    out.push_back({id, v4, content});
  }
  return out;
}

// The decoded text of the last non-empty readable frame with this identifier, and its index.
struct TFound {
  int index = -1;
  QString text;
};

}  // namespace

QString ID3v2GenreText(const QString& text) {
  static const QRegularExpression refs(QStringLiteral("^\\(([0-9]+)\\)"));
  const QString t = text.trimmed();
  // Most tags have no genre; the expression below costs more than the rest of a read.
  if (t.isEmpty()) return t;
  bool digits = !t.isEmpty();
  for (QChar c : t) digits = digits && c.isDigit();
  if (digits && t.size() < 4) {
    const QString name = GenreName(t);
    if (!name.isEmpty()) return name;
  }
  const auto m = refs.match(t);
  if (m.hasMatch()) {
    const QString name = GenreName(m.capturedView(1));
    if (!name.isEmpty()) return name;
  }
  const qsizetype paren = t.lastIndexOf(QLatin1Char(')'));
  return (paren >= 0 && t.startsWith(QLatin1Char('('))) ? t.mid(paren + 1) : t;
}

bool TID3v2::ReadTagInfo(tagio::TSource& source, TTagInfo& info, bool keepAll) {
  info = TTagInfo{};
  info.FileSize = source.Size();
  char h[10];
  if (info.FileSize < 10 || !source.ReadAt(0, 10, h)) return false;
  if (std::memcmp(h, "ID3", 3) != 0) return true;
  info.Exists = true;
  info.Version = uint8_t(h[3]);
  info.Revision = uint8_t(h[4]);
  info.Flags = uint8_t(h[5]);
  const int64_t declared = int64_t(SyncSafe(h + 6)) + 10 + ((info.Flags & 0x10) ? 10 : 0);
  info.Size = declared;
  info.SizePastEnd = declared > info.FileSize;
  if (info.Version < 2 || info.Version > 4) {
    if (info.SizePastEnd) info.Size = 0;
    return true;
  }
  // The frames end at the stated size, or at the end of a file cut short.
  const int64_t limit = std::min(declared - ((info.Flags & 0x10) ? 10 : 0), info.FileSize);

  const int version = info.Version;
  // Versions 2 and 3 unsynchronise the whole tag: the frames are walked in the undone copy.
  QByteArray resynced;
  std::unique_ptr<tagio::TMemorySource> memory;
  tagio::TSource* walk = &source;
  int64_t pos = 10;
  int64_t end = limit;
  if (version < 4 && (info.Flags & kHeaderUnsync)) {
    QByteArray body;
    if (limit - 10 > kMaxUnsyncTag || !source.ReadAt(10, limit - 10, body)) return true;
    resynced = Resynchronise(body);
    memory = std::make_unique<tagio::TMemorySource>(resynced);
    walk = memory.get();
    pos = 0;
    end = resynced.size();
  }
  const int64_t bodyStart = pos;
  if (version >= 3 && (info.Flags & kHeaderExtended)) {
    char e[4];
    if (!walk->ReadAt(pos, 4, e)) return true;
    // Version 3 counts the bytes after the size, version 4 the whole extended header.
    pos += version == 3 ? 4 + int64_t(tagio::Be32(e)) : int64_t(SyncSafe(e));
  }
  const int headerLen = version == 2 ? 6 : 10;
  const int idLen = version == 2 ? 3 : 4;
  int64_t walkEnd = pos;
  QByteArray content;
  while (pos + headerLen <= end) {
    char fh[10];
    if (!walk->ReadAt(pos, headerLen, fh)) break;
    if (fh[0] < 'A' || fh[0] > 'Z') break;
    auto b = reinterpret_cast<const unsigned char*>(fh);
    int64_t size;
    uint16_t flags = 0;
    if (version == 2) {
      size = int64_t(b[3]) << 16 | int64_t(b[4]) << 8 | b[5];
    } else if (version == 4) {
      size = ((b[4] | b[5] | b[6]) & 0x80) ? int64_t(tagio::Be32(fh + 4)) : int64_t(SyncSafe(fh + 4));
      flags = uint16_t(b[8] << 8 | b[9]);
    } else {
      size = tagio::Be32(fh + 4);
      if (size > declared) size = tagio::Le32(fh + 4);
      flags = uint16_t(b[8] << 8 | b[9]);
    }
    // A frame cut short by the end of the tag keeps what is there.
    const int64_t available = std::min(size, end - pos - headerLen);
    const QByteArrayView id(fh, idLen);
    const bool wanted = keepAll || KnownSlot(id, version) >= 0;
    if (wanted) {
      const int64_t readLen =
          keepAll ? available : std::min(available, version == 2 ? kV2FrameRead : kMaxFrameRead);
      if (!walk->ReadAt(pos + headerLen, readLen, content)) break;
      info.FrameIDs.emplace_back(fh, idLen);
      info.FrameFlags.push_back(flags);
      info.Frame.push_back(content);
    }
    pos += headerLen + size;
    walkEnd = std::min(pos, end);
  }
  if (info.SizePastEnd) {
    // Only what the frames cover is taken for the tag, so no audio is lost.
    info.Size = memory ? info.FileSize : std::max<int64_t>(10, walkEnd);
    (void)bodyStart;
  }
  return true;
}

QString TID3v2::DecodeText(const QByteArray& content) {
  if (content.isEmpty()) return {};
  const uint8_t encoding = uint8_t(content[0]);
  if (encoding == 1 || encoding == 2) {
    QByteArray units = content.mid(1);
    // Encoding 2 is big-endian without a byte-order mark.
    if (encoding == 2 && !units.startsWith("\xFE\xFF") && !units.startsWith("\xFF\xFE"))
      units.prepend("\xFE\xFF", 2);
    return tagio::TrimControl(DecodeUtf16(units.constData(), units.size()));
  }
  if (encoding == 3) {
    const qsizetype z = content.indexOf('\0', 1);
    return QString::fromUtf8(content.constData() + 1, (z < 0 ? content.size() : z) - 1);
  }
  return tagio::TrimControl(platform::AnsiToUnicode(content));
}

namespace {

// What the fields of a tag are read from: the frame index behind each field.
struct TFieldFrames {
  int slot[kKnownFrames];
  int comment = -1;  // the comment shown
  TFieldFrames() {
    for (int& s : slot) s = -1;
  }
};

TFieldFrames LocateFields(const TTagInfo& info, std::vector<QByteArray>& readable) {
  TFieldFrames f;
  readable.resize(info.Frame.size());
  int lastComment = -1;
  for (size_t i = 0; i < info.Frame.size(); ++i) {
    const int slot = KnownSlot(info.FrameIDs[i], info.Version);
    if (slot < 0) continue;
    readable[i] = ReadableContent(info, i);
    if (readable[i].isEmpty()) continue;
    if (slot == slComment) {
      // The comment is the one without a description, as other taggers show it.
      lastComment = int(i);
      if (HasEmptyDescription(readable[i])) f.comment = int(i);
      continue;
    }
    f.slot[slot] = int(i);
  }
  if (f.comment < 0) f.comment = lastComment;
  f.slot[slComment] = f.comment;
  return f;
}

// The description of a TXXX frame: the text between the encoding byte and
// its terminator.
QString UserTextDescription(const QByteArray& content) {
  if (content.isEmpty()) return {};
  const uint8_t encoding = uint8_t(content[0]);
  qsizetype end = -1;
  if (encoding == 1 || encoding == 2) {
    for (qsizetype i = 1; i + 1 < content.size(); i += 2)
      if (content[i] == 0 && content[i + 1] == 0) {
        end = i;
        break;
      }
  } else {
    end = content.indexOf('\0', 1);
  }
  return TID3v2::DecodeText(content.left(1) + content.mid(1, (end < 0 ? content.size() : end) - 1));
}

// A TXXX frame in Latin-1 when both texts fit it, as most readers expect of
// these frames, else in UTF-8 (the tag is written as version 4).
QByteArray UserTextFrame(const QString& description, const QString& value) {
  auto latin1 = [](const QString& s) {
    for (QChar c : s)
      if (c.unicode() > 0xFF) return false;
    return true;
  };
  if (latin1(description) && latin1(value))
    return QByteArray(1, '\0') + description.toLatin1() + '\0' + value.toLatin1();
  return QByteArray(1, '\x03') + description.toUtf8() + '\0' + value.toUtf8();
}

QString CommentText(const QByteArray& comm) {
  const qsizetype start = CommentTextStart(comm);
  return start < 0 ? QString() : TID3v2::DecodeText(comm.left(1) + comm.mid(start));
}

}  // namespace

void TID3v2::FieldsFrom(const TTagInfo& info) {
  std::vector<QByteArray> readable;
  const TFieldFrames f = LocateFields(info, readable);
  auto text = [&](int slot) { return f.slot[slot] < 0 ? QString() : DecodeText(readable[size_t(f.slot[slot])]); };
  FTitle = text(slTitle);
  if (FTitle.isEmpty()) FTitle = text(slTitle2);
  FArtist = text(slArtist);
  if (FArtist.isEmpty()) FArtist = text(slArtist2);
  FAlbum = text(slAlbum);
  if (FAlbum.isEmpty()) FAlbum = text(slAlbum2);
  FTrackString = text(slTrack);
  bool ok = false;
  const int track = FTrackString.section(QLatin1Char('/'), 0, 0).toInt(&ok);
  FTrack = ok && track >= 0 && track <= 0xFFFF ? uint16_t(track) : 0;
  FYear = text(slYear);
  if (FYear.isEmpty()) FYear = tagio::TrimControl(text(slYear2));
  FGenre = ID3v2GenreText(text(slGenre));
  FComment = f.comment < 0 ? QString() : CommentText(readable[size_t(f.comment)]);
  FComposer = text(slComposer);
  FEncoder = text(slEncoder);
  FCopyright = text(slCopyright);
  FLanguage = text(slLanguage);
  FLink.clear();
  if (f.slot[slLink] >= 0) {
    const QByteArray& link = readable[size_t(f.slot[slLink])];
    const qsizetype start = link.size() > 1 ? SkipDescription(link, 1, uint8_t(link[0])) : -1;
    if (start >= 0) FLink = tagio::TrimControl(platform::AnsiToUnicode(link.mid(start)));
  }
}

void TID3v2::ResetData() { *this = TID3v2{}; }

void TID3v2::SetUserText(const QString& description, const QString& value) {
  for (auto& [d, v] : FUserTexts)
    if (d.compare(description, Qt::CaseInsensitive) == 0) {
      v = value;
      return;
    }
  FUserTexts.emplace_back(description, value);
}

bool TID3v2::ReadFromSource(tagio::TSource& source) {
  ResetData();
  TTagInfo info;
  if (!ReadTagInfo(source, info, false)) return false;
  if (!info.Exists) return true;
  FExists = true;
  FVersionID = info.Version;
  FSize = FOldTagSize = info.Size;
  if (info.Version >= 2 && info.Version <= 4 && info.Size > 0) FieldsFrom(info);
  return true;
}

bool TID3v2::ReadFromFile(const QString& fileName) {
  tagio::TFileSource source;
  if (!source.Open(fileName)) {
    ResetData();
    return false;
  }
  return ReadFromSource(source);
}

void TID3v2::SetTitle(const QString& value) { FTitle = tagio::TrimControl(value); }
void TID3v2::SetArtist(const QString& value) { FArtist = tagio::TrimControl(value); }
void TID3v2::SetAlbum(const QString& value) { FAlbum = tagio::TrimControl(value); }
void TID3v2::SetYear(const QString& value) { FYear = tagio::TrimControl(value); }
void TID3v2::SetGenre(const QString& value) { FGenre = tagio::TrimControl(value); }
void TID3v2::SetComment(const QString& value) { FComment = tagio::TrimControl(value); }
void TID3v2::SetTrackString(const QString& value) { FTrackString = tagio::TrimControl(value); }

QByteArray TID3v2::ComposeFrames(const TTagInfo& present, QStringList* dropped) const {
  // What the present tag shows, to tell the fields that change from those that stay.
  TID3v2 shown;
  const bool parsed = present.Exists && present.Version >= 2 && present.Version <= 4;
  if (parsed) shown.FieldsFrom(present);
  std::vector<TOutFrame> frames = parsed ? UpgradedFrames(present, dropped) : std::vector<TOutFrame>{};

  // Indexes into frames by identifier, in order.
  auto all = [&](const char* id) {
    std::vector<size_t> at;
    for (size_t i = 0; i < frames.size(); ++i)
      if (frames[i].id == id) at.push_back(i);
    return at;
  };
  std::vector<size_t> removed;
  // The field's frame gets the new text; further frames of the same identifier go.
  auto put = [&](const char* id, const QByteArray& content) {
    const std::vector<size_t> at = all(id);
    if (at.empty()) {
      frames.push_back({id, 0, content});
      return;
    }
    frames[at.back()] = {id, 0, content};
    for (size_t k = 0; k + 1 < at.size(); ++k) removed.push_back(at[k]);
  };
  auto field = [&](const QString& mine, const QString& theirs, const char* id) {
    if (mine == theirs) return;
    if (mine.isEmpty() && all(id).empty()) return;  // nothing to clear
    put(id, Utf16Frame(mine));
  };
  field(FTitle, shown.FTitle, "TIT2");
  field(FArtist, shown.FArtist, "TPE1");
  field(FAlbum, shown.FAlbum, "TALB");
  field(FGenre, shown.FGenre, "TCON");
  if (FTrackString != shown.FTrackString && !(FTrackString.isEmpty() && all("TRCK").empty()))
    put("TRCK", QByteArray(1, '\0') + platform::UnicodeToAnsi(FTrackString));
  if (FYear != shown.FYear) {
    // The year goes to every frame that holds it, so no reader sees the old one.
    const bool hasTyer = !all("TYER").empty();
    const bool hasTdrc = !all("TDRC").empty();
    if (hasTyer || (!hasTdrc && !FYear.isEmpty())) put("TYER", Utf16Frame(FYear));
    if (hasTdrc) put("TDRC", Utf16Frame(FYear));
  }
  if (FComment != shown.FComment) {
    // The comment without a description is the one written; its language stays.
    int target = -1;
    for (size_t i = 0; i < frames.size(); ++i)
      if (frames[i].id == "COMM" && frames[i].flags == 0 && HasEmptyDescription(frames[i].content))
        target = int(i);
    QByteArray language("\0\0\0", 3);
    if (target >= 0) language = frames[size_t(target)].content.mid(1, 3);
    const QByteArray comm = QByteArray(1, '\x01') + language + Utf16Bytes(QString()) + Utf16Bytes(FComment);
    if (target >= 0) {
      // Earlier copies in the same language would be taken for the same comment.
      for (size_t i = 0; i < size_t(target); ++i)
        if (frames[i].id == "COMM" && HasEmptyDescription(frames[i].content) &&
            frames[i].content.mid(1, 3) == language)
          removed.push_back(i);
      frames[size_t(target)] = {"COMM", 0, comm};
    } else if (!FComment.isEmpty() || shown.FComment.size()) {
      frames.push_back({"COMM", 0, comm});
    }
  }

  for (const auto& [description, value] : FUserTexts) {
    int target = -1;
    for (size_t i = 0; i < frames.size(); ++i) {
      if (frames[i].id != "TXXX" || frames[i].flags != 0) continue;
      if (UserTextDescription(frames[i].content).compare(description, Qt::CaseInsensitive) != 0) continue;
      if (target < 0) {
        target = int(i);
      } else {
        removed.push_back(i);
      }
    }
    if (value.isEmpty()) {
      if (target >= 0) removed.push_back(size_t(target));
    } else if (target >= 0) {
      frames[size_t(target)] = {"TXXX", 0, UserTextFrame(description, value)};
    } else {
      frames.push_back({"TXXX", 0, UserTextFrame(description, value)});
    }
  }

  QByteArray tag("ID3\x04\0\0\0\0\0\0", 10);
  for (size_t i = 0; i < frames.size(); ++i) {
    if (std::find(removed.begin(), removed.end(), i) != removed.end()) continue;
    const TOutFrame& f = frames[i];
    if (f.content.isEmpty() || f.id.size() != 4) continue;
    if (f.content.size() > 0x0FFFFFFF) return {};
    char header[10] = {};
    std::memcpy(header, f.id.constData(), 4);
    PutSyncSafe(header + 4, uint32_t(f.content.size()));
    header[8] = char(f.flags >> 8);
    header[9] = char(f.flags & 0xFF);
    tag.append(header, 10);
    tag.append(f.content);
  }
  return tag;
}

bool TID3v2::ComposeSave(tagio::TSource& source, tagio::TFileEdit& edit) {
  TTagInfo present;
  if (!ReadTagInfo(source, present, true)) return false;
  // The tag now in the file decides the placement, whatever an earlier read saw.
  FOldTagSize = present.Exists ? present.Size : 0;
  // A tag of a version this unit does not read is not replaced blind.
  if (present.Exists && (present.Version < 2 || present.Version > 4 || present.Size == 0)) return false;
  FDropped.clear();
  QByteArray tag = ComposeFrames(present, &FDropped);
  if (tag.isEmpty()) return false;
  if (!present.Exists && tag.size() == 10) return true;  // nothing to store: no empty tag is added
  const bool rewrite = FOldTagSize < tag.size() || FOldTagSize > kMaxInPlaceTag;
  const qsizetype total = rewrite ? tag.size() * 2 + 2048 : qsizetype(FOldTagSize);
  if (total - 10 > 0x0FFFFFFF) return false;
  tag.resize(total, '\0');
  PutSyncSafe(tag.data() + 6, uint32_t(total - 10));
  edit.SetHead(FOldTagSize, tag);
  return true;
}

bool TID3v2::ComposeRemove(tagio::TSource& source, tagio::TFileEdit& edit) {
  TTagInfo present;
  if (!ReadTagInfo(source, present, false) || !present.Exists || present.Size == 0) return false;
  edit.SetHead(present.Size, {});
  return true;
}

bool TID3v2::SaveToFile(const QString& fileName) {
  return tagio::EditFile(fileName, [&](tagio::TSource& source, tagio::TFileEdit& edit) {
    return ComposeSave(source, edit);
  });
}

bool TID3v2::RemoveFromFile(const QString& fileName) {
  return tagio::EditFile(fileName, [&](tagio::TSource& source, tagio::TFileEdit& edit) {
    return ComposeRemove(source, edit);
  });
}
