#include "ID3v2.h"

#include <cstring>

#include "CodePage.h"
#include "TagFile.h"

namespace {

const char* const kIds34[TID3v2::kKnownFrames] = {"TIT2", "TPE1", "TALB", "TRCK", "TYER", "TCON",
                                                  "COMM", "TCOM", "TENC", "TCOP", "TLAN", "WXXX",
                                                  "TDRC", "TOPE", "TIT1", "TOAL"};
const char* const kIds2[TID3v2::kKnownFrames] = {"TT2", "TP1", "TAL", "TRK", "TYE", "TCO", "COM", "TCM",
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

int KnownSlot(const char* id, int idLen, int version) {
  const char* const* ids = version == 2 ? kIds2 : kIds34;
  for (int i = 0; i < TID3v2::kKnownFrames; ++i)
    if (std::memcmp(ids[i], id, size_t(idLen)) == 0) return i;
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
  if (encoding == 1) {
    for (qsizetype i = from; i + 1 < c.size(); i += 2)
      if (c[i] == 0 && c[i + 1] == 0) return i + 2;
    return -1;
  }
  const qsizetype z = c.indexOf('\0', from);
  return z < 0 ? -1 : z + 1;
}

QByteArray Utf16Frame(const QString& text) {
  QByteArray out;
  out.reserve(3 + text.size() * 2 + 2);
  out.append('\x01');
  out.append("\xFF\xFE", 2);
  if (text.isEmpty()) {
    out.append("\0\0", 2);
  } else {
    for (QChar c : text) {
      out.append(char(c.unicode() & 0xFF));
      out.append(char(c.unicode() >> 8));
    }
  }
  out.append("\0\0", 2);
  return out;
}

}  // namespace

bool TID3v2::ReadTagInfo(tagio::TSource& source, TTagInfo& info, bool keepAll) {
  info = TTagInfo{};
  info.FrameIDs.resize(kKnownFrames);
  info.Frame.resize(kKnownFrames);
  for (int i = 0; i < kKnownFrames; ++i) info.FrameIDs[size_t(i)] = QByteArray(kIds34[i]);
  info.FileSize = source.Size();
  char h[10];
  if (info.FileSize < 10 || !source.ReadAt(0, 10, h)) return false;
  if (std::memcmp(h, "ID3", 3) != 0) return true;
  info.Exists = true;
  info.Version = uint8_t(h[3]);
  info.Revision = uint8_t(h[4]);
  info.Flags = uint8_t(h[5]);
  info.Size = int64_t(SyncSafe(h + 6)) + 10 + ((info.Flags & 0x10) ? 10 : 0);
  if (info.Size > info.FileSize) info.Size = 0;
  if (info.Version < 2 || info.Version > 4 || info.Size == 0) return true;

  const int version = info.Version;
  const int headerLen = version == 2 ? 6 : 10;
  const int idLen = version == 2 ? 3 : 4;
  int64_t pos = 10;
  QByteArray content;
  while (pos < info.Size && pos < info.FileSize) {
    char fh[10];
    if (!source.ReadAt(pos, headerLen, fh)) break;
    if (fh[0] < 'A' || fh[0] > 'Z') break;
    auto b = reinterpret_cast<const unsigned char*>(fh);
    int64_t size;
    bool compressed = false;
    if (version == 2) {
      size = int64_t(b[3]) << 16 | int64_t(b[4]) << 8 | b[5];
    } else if (version == 4) {
      size = ((b[4] | b[5] | b[6]) & 0x80) ? int64_t(tagio::Be32(fh + 4)) : int64_t(SyncSafe(fh + 4));
      compressed = b[9] & 0x80;
    } else {
      size = tagio::Be32(fh + 4);
      if (size > info.Size) size = tagio::Le32(fh + 4);
      compressed = b[9] & 0x80;
    }
    const int slot = KnownSlot(fh, idLen, version);
    // Frames of a version 2 tag other than the known ones have no version 4 form.
    const bool wanted = slot >= 0 || (keepAll && version != 2);
    if (wanted && !compressed) {
      const int64_t readLen = keepAll ? size : std::min(size, version == 2 ? kV2FrameRead : kMaxFrameRead);
      if (!source.ReadAt(pos + headerLen, readLen, content)) break;
      if (slot >= 0 && !content.isEmpty()) {
        info.Frame[size_t(slot)] = content;
      } else if (version != 2) {
        info.FrameIDs.emplace_back(fh, idLen);
        info.Frame.push_back(content);
      }
    }
    pos += headerLen + size;
  }
  return true;
}

QString TID3v2::DecodeText(const QByteArray& content) {
  if (content.isEmpty()) return {};
  const uint8_t encoding = uint8_t(content[0]);
  if (encoding == 1) return tagio::TrimControl(DecodeUtf16(content.constData() + 1, content.size() - 1));
  if (encoding == 3) {
    const qsizetype z = content.indexOf('\0', 1);
    return QString::fromUtf8(content.constData() + 1, (z < 0 ? content.size() : z) - 1);
  }
  return tagio::TrimControl(platform::AnsiToUnicode(content));
}

void TID3v2::FieldsFrom(const TTagInfo& info) {
  const auto& f = info.Frame;
  auto text = [&](int slot) { return DecodeText(f[size_t(slot)]); };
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
  FGenre = text(slGenre);
  const qsizetype paren = FGenre.lastIndexOf(QLatin1Char(')'));
  if (paren >= 0) FGenre = FGenre.mid(paren + 1);

  FComment.clear();
  const QByteArray& comm = f[slComment];
  if (comm.size() > 4) {
    const uint8_t encoding = uint8_t(comm[0]);
    const qsizetype start = SkipDescription(comm, 4, encoding);
    if (start >= 0) FComment = DecodeText(comm.left(1) + comm.mid(start));
  }
  FComposer = text(slComposer);
  FEncoder = text(slEncoder);
  FCopyright = text(slCopyright);
  FLanguage = text(slLanguage);
  FLink.clear();
  const QByteArray& link = f[slLink];
  if (link.size() > 1) {
    const qsizetype start = SkipDescription(link, 1, uint8_t(link[0]));
    if (start >= 0) FLink = tagio::TrimControl(platform::AnsiToUnicode(link.mid(start)));
  }
}

void TID3v2::ResetData() { *this = TID3v2{}; }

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

QByteArray TID3v2::ComposeFrames(const TTagInfo& present) const {
  std::vector<QByteArray> frames = present.Frame;
  frames[slTitle] = Utf16Frame(FTitle);
  frames[slArtist] = Utf16Frame(FArtist);
  frames[slAlbum] = Utf16Frame(FAlbum);
  frames[slYear] = Utf16Frame(FYear);
  frames[slGenre] = Utf16Frame(FGenre);
  frames[slComposer] = Utf16Frame(FComposer);
  QByteArray comm("\x01\0\0\0\xFF\xFE\0\0", 8);
  comm += Utf16Frame(FComment.isEmpty() ? QStringLiteral(" ") : FComment).mid(1);
  frames[slComment] = comm;

  QByteArray tag("ID3\x04\0\0\0\0\0\0", 10);
  for (size_t i = 0; i < frames.size(); ++i) {
    const QByteArray& content = frames[i];
    if (content.isEmpty()) continue;
    if (content.size() > 0x0FFFFFFF) return {};
    char header[10] = {};
    std::memcpy(header, present.FrameIDs[i].constData(), 4);
    PutSyncSafe(header + 4, uint32_t(content.size()));
    tag.append(header, 10);
    tag.append(content);
  }
  return tag;
}

bool TID3v2::SaveToFile(const QString& fileName) {
  TTagInfo present;
  {
    tagio::TFileSource source;
    if (!source.Open(fileName) || !ReadTagInfo(source, present, true)) return false;
  }
  // The tag now in the file decides the placement, whatever an earlier read saw.
  FOldTagSize = present.Exists ? present.Size : 0;
  QByteArray tag = ComposeFrames(present);
  if (tag.isEmpty()) return false;
  const bool rewrite = FOldTagSize < tag.size() || FOldTagSize > kMaxInPlaceTag;
  const qsizetype total = rewrite ? tag.size() * 2 + 2048 : qsizetype(FOldTagSize);
  if (total - 10 > 0x0FFFFFFF) return false;
  tag.resize(total, '\0');
  PutSyncSafe(tag.data() + 6, uint32_t(total - 10));
  if (!tagio::MakeWritable(fileName)) return false;
  return rewrite ? tagio::RewriteHead(fileName, tag, FOldTagSize) : tagio::OverwriteHead(fileName, tag);
}

bool TID3v2::RemoveFromFile(const QString& fileName) {
  TTagInfo present;
  {
    tagio::TFileSource source;
    if (!source.Open(fileName) || !ReadTagInfo(source, present, false) || !present.Exists) return false;
  }
  if (!tagio::MakeWritable(fileName)) return false;
  return tagio::RewriteHead(fileName, {}, present.Size);
}
