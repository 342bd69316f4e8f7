#include "OggVorbis.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "TagFile.h"

namespace {

constexpr int kPageHeaderSize = 27;
constexpr int kMaxSegments = 255;
constexpr int64_t kMaxCommentRead = 500000;
// The last page is looked for in the last 50 windows of 251 bytes, stepping 241.
constexpr int64_t kLastPageSearch = 49 * 241 + 251;
constexpr int64_t kCopyChunk = 1 << 20;
// Header packets beyond this are taken for damage rather than held in memory.
constexpr int64_t kMaxHeaderPackets = int64_t(64) << 20;
constexpr uint8_t kContinued = 0x01;
constexpr uint8_t kEndOfStream = 0x04;

// The standard comment names, in the order they are written back.
const char* const kTitle = "TITLE";
const char* const kArtist = "ARTIST";
const char* const kAlbum = "ALBUM";
const char* const kTrackNumber = "TRACKNUMBER";
const char* const kDate = "DATE";
const char* const kGenre = "GENRE";
const char* const kComment = "COMMENT";
const char* const kPerformer = "PERFORMER";
const char* const kDescription = "DESCRIPTION";

constexpr std::array<uint32_t, 256> MakeCrcTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t r = i << 24;
    for (int k = 0; k < 8; ++k) r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : r << 1;
    table[i] = r;
  }
  return table;
}
constexpr std::array<uint32_t, 256> kCrcTable = MakeCrcTable();

// The Ogg page checksum: CRC-32 with polynomial 0x04C11DB7, not reflected, no
// initial or final inversion, over the page with its checksum field zeroed.
uint32_t OggCrc(const char* data, qsizetype size) {
  uint32_t crc = 0;
  for (qsizetype i = 0; i < size; ++i) crc = (crc << 8) ^ kCrcTable[((crc >> 24) ^ uint8_t(data[i])) & 0xFF];
  return crc;
}

void StoreCrc(QByteArray& page) {
  std::memset(page.data() + 22, 0, 4);
  const uint32_t crc = OggCrc(page.constData(), page.size());
  for (int i = 0; i < 4; ++i) page[22 + i] = char((crc >> (8 * i)) & 0xFF);
}

uint64_t Le64(const char* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = v << 8 | uint8_t(p[i]);
  return v;
}

void PutLe64(QByteArray& out, uint64_t v) {
  for (int i = 0; i < 8; ++i) out.append(char((v >> (8 * i)) & 0xFF));
}

struct TPage {
  int64_t offset = 0;
  uint8_t headerType = 0;
  uint64_t granule = 0;
  uint32_t serial = 0;
  uint32_t sequence = 0;
  int segments = 0;
  std::array<uint8_t, kMaxSegments> lacing{};
  int64_t dataSize = 0;
  int64_t Size() const { return kPageHeaderSize + segments + dataSize; }
  int64_t DataOffset() const { return offset + kPageHeaderSize + segments; }
  int64_t End() const { return offset + Size(); }
};

// A whole page header at pos, with its body inside the source.
bool ReadPage(tagio::TSource& source, int64_t pos, TPage& page) {
  char h[kPageHeaderSize];
  if (!source.ReadAt(pos, kPageHeaderSize, h)) return false;
  if (std::memcmp(h, "OggS", 4) != 0 || h[4] != 0) return false;
  page.offset = pos;
  page.headerType = uint8_t(h[5]);
  page.granule = Le64(h + 6);
  page.serial = tagio::Le32(h + 14);
  page.sequence = tagio::Le32(h + 18);
  page.segments = uint8_t(h[26]);
  if (!source.ReadAt(pos + kPageHeaderSize, page.segments, reinterpret_cast<char*>(page.lacing.data())))
    return false;
  page.dataSize = 0;
  for (int i = 0; i < page.segments; ++i) page.dataSize += page.lacing[size_t(i)];
  return page.End() <= source.Size();
}

int64_t ID3v2TagSize(tagio::TSource& source) {
  char h[10];
  if (!source.ReadAt(0, 10, h) || std::memcmp(h, "ID3", 3) != 0) return 0;
  int64_t size = 0;
  for (int i = 6; i < 10; ++i) size = size << 7 | (uint8_t(h[i]) & 0x7F);
  size += 10;
  if (uint8_t(h[5]) & 0x10) size += 10;
  return size > source.Size() ? 0 : size;
}

// The header packets of the stream and the pages that carry them.
struct THeaders {
  int64_t id3v2Size = 0;
  TPage first;
  QByteArray identification;
  QByteArray comment;
  QByteArray setup;
  bool commentComplete = false;
  bool setupComplete = false;
  bool identificationAlone = false;  // the first page holds the identification header and nothing else
  bool foreignPage = false;          // a page of another stream sits among the header pages
  std::vector<TPage> headerPages;    // the pages after the first that carry comment and setup headers
  int setupEndSegment = -1;          // segment index on the last header page where the setup header ends
};

// Reads the identification header and the comment header (and the setup header
// when asked). False when the stream is not Ogg Vorbis.
bool ParseHeaders(tagio::TSource& source, THeaders& h, bool withSetup) {
  h.id3v2Size = ID3v2TagSize(source);
  if (!ReadPage(source, h.id3v2Size, h.first)) return false;
  const int wanted = withSetup ? 3 : 2;
  int packet = 0;
  QByteArray* packets[3] = {&h.identification, &h.comment, &h.setup};
  int64_t pos = h.first.offset;
  bool firstPage = true;
  while (packet < wanted) {
    TPage page;
    if (firstPage) {
      page = h.first;
    } else if (!ReadPage(source, pos, page)) {
      break;
    }
    pos = page.End();
    if (page.serial != h.first.serial) {
      h.foreignPage = true;
      continue;
    }
    QByteArray scratch;
    QByteArrayView data;
    if (!source.View(page.DataOffset(), page.dataSize, scratch, data)) return false;
    if (h.comment.size() + h.setup.size() + data.size() > kMaxHeaderPackets) return false;
    int64_t at = 0;
    for (int i = 0; i < page.segments && packet < wanted; ++i) {
      const int lace = page.lacing[size_t(i)];
      packets[packet]->append(data.constData() + at, lace);
      at += lace;
      if (lace < 255) {
        ++packet;
        if (packet == 1 && firstPage) h.identificationAlone = i == page.segments - 1;
        if (packet == 3) h.setupEndSegment = i;
      }
    }
    if (!firstPage) h.headerPages.push_back(page);
    firstPage = false;
    if (packet == 0) break;  // the identification header must end on the first page
  }
  h.commentComplete = packet >= 2;
  h.setupComplete = packet >= 3;
  if (h.identification.size() < 30 || !h.identification.startsWith("\x01vorbis")) return false;
  return h.commentComplete && h.comment.startsWith("\x03vorbis");
}

// The comment header split into its parts; comments keep their stored bytes.
// The views point into the packet, which must outlive them.
struct TCommentHeader {
  QByteArrayView vendor;
  std::vector<QByteArrayView> comments;
  QByteArrayView rest;    // what follows the last comment: the framing bit
  bool complete = false;  // vendor and every counted comment were there
};

TCommentHeader SplitCommentHeader(const QByteArray& packet) {
  TCommentHeader c;
  const int64_t size = packet.size();
  int64_t at = 7;
  auto fits = [&](int64_t n) { return n >= 0 && n <= size - at; };
  if (!fits(4)) return c;
  const int64_t vendorLength = tagio::Le32(packet.constData() + at);
  at += 4;
  if (!fits(vendorLength)) return c;
  c.vendor = QByteArrayView(packet).sliced(at, vendorLength);
  at += vendorLength;
  if (!fits(4)) return c;
  const uint32_t count = tagio::Le32(packet.constData() + at);
  at += 4;
  for (uint32_t i = 0; i < count && fits(4); ++i) {
    const int64_t length = tagio::Le32(packet.constData() + at);
    if (!fits(4 + length)) break;
    c.comments.push_back(QByteArrayView(packet).sliced(at + 4, length));
    at += 4 + length;
  }
  c.complete = c.comments.size() == count;
  c.rest = QByteArrayView(packet).sliced(at);
  return c;
}

// The name part of a stored comment: everything before the first '='.
QByteArrayView CommentName(QByteArrayView comment) {
  const qsizetype eq = comment.indexOf('=');
  return eq < 0 ? comment : comment.first(eq);
}

// Names compare as upper case ASCII; other bytes must match exactly.
bool SameName(QByteArrayView name, const char* upper) {
  const qsizetype n = qsizetype(std::strlen(upper));
  if (name.size() != n) return false;
  for (qsizetype i = 0; i < n; ++i) {
    char c = name[i];
    if (c >= 'a' && c <= 'z') c = char(c - 32);
    if (c != upper[i]) return false;
  }
  return true;
}

const char* const kStandardNames[] = {kTitle, kArtist,  kAlbum,     kTrackNumber, kDate,
                                      kGenre, kComment, kPerformer, kDescription};

// The index into kStandardNames, or -1.
int StandardIndex(QByteArrayView name) {
  for (int i = 0; i < int(std::size(kStandardNames)); ++i)
    if (SameName(name, kStandardNames[i])) return i;
  return -1;
}

// Where the last "OggS" at or before index before starts in data, or -1.
qsizetype LastCapture(QByteArrayView data, qsizetype before) {
  for (qsizetype at = std::min(before, data.size() - 4); at >= 0; --at) {
    const void* hit = memrchr(data.data(), 'O', size_t(at + 1));
    if (!hit) return -1;
    at = static_cast<const char*>(hit) - data.data();
    if (std::memcmp(data.data() + at, "OggS", 4) == 0) return at;
  }
  return -1;
}

std::vector<uint8_t> Lacing(qsizetype length) {
  std::vector<uint8_t> lacing(size_t(length / 255), 255);
  lacing.push_back(uint8_t(length % 255));
  return lacing;
}

QByteArray PageBytes(uint8_t headerType, uint64_t granule, uint32_t serial, uint32_t sequence,
                     const uint8_t* lacing, int segments, const char* data, int64_t dataSize) {
  QByteArray page("OggS");
  page.append(char(0));
  page.append(char(headerType));
  PutLe64(page, granule);
  tagio::PutLe32(page, serial);
  tagio::PutLe32(page, sequence);
  tagio::PutLe32(page, 0);
  page.append(char(segments));
  page.append(reinterpret_cast<const char*>(lacing), segments);
  page.append(data, dataSize);
  StoreCrc(page);
  return page;
}

// Copies the pages from..to with the sequence numbers of the stream's pages
// shifted by delta (up to its last page) and their checksums recomputed;
// anything that is not a page (an APEv2 tag after the stream) goes out as it is.
bool CopyRenumbered(tagio::TSource& source, int64_t from, int64_t to, uint32_t serial, int64_t delta,
                    const tagio::TSink& out) {
  int64_t pos = from;
  bool renumber = true;
  QByteArray page;
  while (renumber && pos + kPageHeaderSize <= to) {
    char h[kPageHeaderSize];
    if (!source.ReadAt(pos, kPageHeaderSize, h)) return false;
    if (std::memcmp(h, "OggS", 4) != 0 || h[4] != 0) break;
    const int segments = uint8_t(h[26]);
    uint8_t lacing[kMaxSegments];
    if (pos + kPageHeaderSize + segments > to) break;
    if (!source.ReadAt(pos + kPageHeaderSize, segments, reinterpret_cast<char*>(lacing))) return false;
    int64_t size = kPageHeaderSize + segments;
    for (int i = 0; i < segments; ++i) size += lacing[i];
    if (pos + size > to) break;
    if (!source.ReadAt(pos, size, page)) return false;
    if (tagio::Le32(h + 14) == serial) {
      const uint32_t sequence = uint32_t(int64_t(tagio::Le32(h + 18)) + delta);
      for (int i = 0; i < 4; ++i) page[18 + i] = char((sequence >> (8 * i)) & 0xFF);
      StoreCrc(page);
      // A later link of a chained file may reuse the serial number: leave it alone.
      if (uint8_t(h[5]) & kEndOfStream) renumber = false;
    }
    if (!out(page.constData(), page.size())) return false;
    pos += size;
  }
  QByteArray buffer(qsizetype(std::min<int64_t>(kCopyChunk, std::max<int64_t>(1, to - pos))), Qt::Uninitialized);
  while (pos < to) {
    const int64_t n = std::min<int64_t>(buffer.size(), to - pos);
    if (!source.ReadAt(pos, n, buffer.data()) || !out(buffer.constData(), n)) return false;
    pos += n;
  }
  return true;
}

int LeadingNumber(const QString& text) {
  const QString t = text.trimmed();
  qsizetype n = 0;
  while (n < t.size() && n < 9 && t.at(n).isDigit()) ++n;
  return n ? t.left(n).toInt() : 0;
}

}  // namespace

TOggVorbis::TOggVorbis() = default;

void TOggVorbis::ResetData() { *this = TOggVorbis(); }

void TOggVorbis::SetExtraComment(const QString& name, const QString& value) {
  for (TComment& c : FExtraComments)
    if (c.name.compare(name, Qt::CaseInsensitive) == 0) {
      c.value = value;
      return;
    }
  FExtraComments.append({name, value});
}

QString TOggVorbis::ChannelMode() const { return tagio::ChannelCountText(FChannelModeID); }

void TOggVorbis::SetTrackText(const QString& value) {
  FTrackText = value;
  FTrack = LeadingNumber(value);
}

double TOggVorbis::Duration() const {
  if (FSamples > 0 && FSampleRate > 0) return double(FSamples) / FSampleRate;
  if (FBitRateNominal > 0 && FChannelModeID > 0)
    return double(FFileSize - FID3v2Size) / FBitRateNominal / FChannelModeID / 125.0 * 2;
  return 0;
}

int TOggVorbis::BitRate() const {
  const double duration = Duration();
  if (duration <= 0) return 0;
  return int(std::lround(double(FFileSize - FID3v2Size) / duration / 125.0));
}

bool TOggVorbis::Valid() const {
  return FRecognised && (FChannelModeID == 1 || FChannelModeID == 2) && FSampleRate > 0 && Duration() > 0.1 &&
         BitRate() != 0;
}

bool TOggVorbis::ReadFromFile(const QString& fileName) {
  ResetData();
  tagio::TFileSource source;
  if (!source.Open(fileName)) return false;
  return Parse(source);
}

bool TOggVorbis::ReadFromMemory(const QByteArray& data) {
  tagio::TMemorySource source(data);
  return ReadFromSource(source);
}

bool TOggVorbis::ReadFromSource(tagio::TSource& source) {
  ResetData();
  return Parse(source);
}

bool TOggVorbis::Parse(tagio::TSource& source) {
  FFileSize = source.Size();
  THeaders h;
  if (!ParseHeaders(source, h, false)) return false;
  FID3v2Size = h.id3v2Size;
  const char* id = h.identification.constData();
  FChannelModeID = uint8_t(id[11]);
  FSampleRate = int(std::min<uint32_t>(tagio::Le32(id + 12), INT32_MAX));
  const int32_t nominal = int32_t(tagio::Le32(id + 20));
  FBitRateNominal = nominal > 0 ? int(std::lround(nominal / 1000.0)) : 0;

  const TCommentHeader c = SplitCommentHeader(h.comment);
  FVendor = QString::fromUtf8(c.vendor);
  // In the order of kStandardNames.
  QString values[std::size(kStandardNames)];
  FComments.reserve(qsizetype(c.comments.size()));
  for (const QByteArrayView raw : c.comments) {
    const QByteArrayView stored = raw.first(std::min<qsizetype>(raw.size(), kMaxCommentRead));
    const QByteArrayView name = CommentName(stored);
    TComment entry;
    entry.name = QString::fromUtf8(name);
    if (name.size() < stored.size())
      entry.value = QString::fromUtf8(stored.sliced(name.size() + 1)).trimmed();
    const int standard = StandardIndex(name);
    if (standard >= 0) values[standard] = entry.value;
    FComments.append(std::move(entry));
  }
  const QString& title = values[0];
  const QString& artist = values[1];
  const QString& album = values[2];
  const QString& track = values[3];
  const QString& date = values[4];
  const QString& genre = values[5];
  const QString& comment = values[6];
  const QString& performer = values[7];
  const QString& description = values[8];
  FTitle = title;
  FArtist = artist.isEmpty() ? performer : artist;
  FAlbum = album;
  SetTrackText(track);
  FDate = date;
  FGenre = genre;
  FComment = comment.isEmpty() ? description : comment;

  // The sample count is the granule position of the stream's last page.
  const int64_t start = std::max<int64_t>(h.first.End(), FFileSize - kLastPageSearch);
  QByteArray scratch;
  QByteArrayView tail;
  if (source.View(start, FFileSize - start, scratch, tail)) {
    for (qsizetype at = LastCapture(tail, tail.size()); at >= 0; at = at ? LastCapture(tail, at - 1) : -1) {
      if (at + kPageHeaderSize > tail.size() || tail[at + 4] != 0) continue;
      const char* p = tail.constData() + at;
      const uint64_t granule = Le64(p + 6);
      if (tagio::Le32(p + 14) != h.first.serial || granule == ~uint64_t(0)) continue;
      FSamples = int64_t(granule & 0x7FFFFFFFFFFFFFFFull);
      break;
    }
  }
  FRecognised = true;
  return true;
}

bool TOggVorbis::ClearTag(const QString& fileName) {
  FTitle.clear();
  FArtist.clear();
  FAlbum.clear();
  SetTrackText(QString());
  FDate.clear();
  FGenre.clear();
  FComment.clear();
  return SaveTag(fileName);
}

bool TOggVorbis::SaveTag(const QString& fileName) {
  const bool ok = tagio::EditFile(
      fileName, [&](tagio::TSource& source, tagio::TFileEdit& edit) { return ComposeSave(source, edit); });
  if (ok) FFileSize = tagio::FileSize(fileName);
  return ok;
}

bool TOggVorbis::ComposeSave(tagio::TSource& source, tagio::TFileEdit& edit) {
  THeaders h;
  if (!ParseHeaders(source, h, true)) return false;
  // Only a stream laid out as Vorbis requires can be rewritten without guessing.
  if (!h.setupComplete || !h.identificationAlone || h.foreignPage || h.headerPages.empty()) return false;
  const TPage& last = h.headerPages.back();

  const TCommentHeader old = SplitCommentHeader(h.comment);
  // A damaged comment header cannot be carried over without guessing.
  if (!old.complete) return false;
  TOggVorbis present;
  if (!present.Parse(source)) return false;
  // Every comment stays as stored and where it stands, except those of a
  // field whose value changes: they give way to one comment with the new
  // value, in the place of the first of them (PERFORMER and DESCRIPTION,
  // which stand in for an absent ARTIST and COMMENT, go with them).
  std::vector<QByteArray> comments;
  for (const QByteArrayView raw : old.comments) comments.push_back(raw.toByteArray());
  struct TField {
    const char* name;
    QString value;
    QString stored;
    const char* alias;
  };
  const TField fields[] = {{kTitle, FTitle, present.FTitle, nullptr},
                           {kArtist, FArtist, present.FArtist, kPerformer},
                           {kAlbum, FAlbum, present.FAlbum, nullptr},
                           {kTrackNumber, FTrackText, present.FTrackText, nullptr},
                           {kDate, FDate, present.FDate, nullptr},
                           {kGenre, FGenre, present.FGenre, nullptr},
                           {kComment, FComment, present.FComment, kDescription}};
  for (const TField& f : fields) {
    const QString v = f.value.trimmed();
    if (v == f.stored) continue;
    size_t insertAt = comments.size();
    for (size_t i = comments.size(); i-- > 0;) {
      const QByteArrayView name = CommentName(comments[i]);
      if (SameName(name, f.name) || (f.alias && SameName(name, f.alias))) {
        insertAt = i;
        comments.erase(comments.begin() + qsizetype(i));
      }
    }
    if (!v.isEmpty()) comments.insert(comments.begin() + qsizetype(std::min(insertAt, comments.size())),
                                      QByteArray(f.name) + '=' + v.toUtf8());
  }
  for (const TComment& extra : FExtraComments) {
    const QByteArray upper = extra.name.toUpper().toUtf8();
    size_t insertAt = comments.size();
    for (size_t i = comments.size(); i-- > 0;) {
      if (SameName(CommentName(comments[i]), upper.constData())) {
        insertAt = i;
        comments.erase(comments.begin() + qsizetype(i));
      }
    }
    const QString v = extra.value.trimmed();
    if (!v.isEmpty())
      comments.insert(comments.begin() + qsizetype(std::min(insertAt, comments.size())),
                      extra.name.toUtf8() + '=' + v.toUtf8());
  }
  QByteArray packet("\x03vorbis");
  tagio::PutLe32(packet, uint32_t(old.vendor.size()));
  packet.append(old.vendor);
  tagio::PutLe32(packet, uint32_t(comments.size()));
  for (const QByteArray& comment : comments) {
    tagio::PutLe32(packet, uint32_t(comment.size()));
    packet.append(comment);
  }
  packet.append(old.rest.isEmpty() ? QByteArrayView("\x01", 1) : old.rest);

  // Lay out comment and setup headers again, followed by whatever came after
  // the setup header on its last page, with that lacing kept.
  std::vector<uint8_t> lacing = Lacing(packet.size());
  const std::vector<uint8_t> setupLacing = Lacing(h.setup.size());
  lacing.insert(lacing.end(), setupLacing.begin(), setupLacing.end());
  QByteArray data = packet + h.setup;
  const bool trailing = h.setupEndSegment < last.segments - 1;
  if (trailing) {
    int64_t setupBytesOnLast = 0;
    for (int i = 0; i <= h.setupEndSegment; ++i) setupBytesOnLast += last.lacing[size_t(i)];
    QByteArray rest;
    if (!source.ReadAt(last.DataOffset() + setupBytesOnLast, last.dataSize - setupBytesOnLast, rest)) return false;
    for (int i = h.setupEndSegment + 1; i < last.segments; ++i) lacing.push_back(last.lacing[size_t(i)]);
    data += rest;
  }

  QByteArray head;
  if (!source.ReadAt(0, h.first.End(), head)) return false;
  const int total = int(lacing.size());
  const int pages = (total + kMaxSegments - 1) / kMaxSegments;
  int64_t at = 0;
  for (int page = 0; page < pages; ++page) {
    const int from = page * kMaxSegments;
    const int count = std::min(kMaxSegments, total - from);
    int64_t size = 0;
    bool packetEnds = false;
    for (int i = from; i < from + count; ++i) {
      size += lacing[size_t(i)];
      packetEnds = packetEnds || lacing[size_t(i)] < 255;
    }
    const bool isLast = page == pages - 1;
    uint8_t type = (from > 0 && lacing[size_t(from - 1)] == 255) ? kContinued : 0;
    if (isLast) type |= last.headerType & kEndOfStream;
    // A page on which no packet ends carries granule position -1.
    const uint64_t granule = isLast && trailing ? last.granule : packetEnds ? 0 : ~uint64_t(0);
    head += PageBytes(type, granule, h.first.serial, h.first.sequence + 1 + uint32_t(page),
                      lacing.data() + from, count, data.constData() + at, size);
    at += size;
  }

  const int64_t delta = int64_t(pages) - int64_t(h.headerPages.size());
  edit.SetHead(last.End(), head);
  if (delta != 0) {
    const uint32_t serial = h.first.serial;
    edit.middle = [serial, delta](tagio::TSource& src, int64_t from, int64_t to, const tagio::TSink& out) {
      return CopyRenumbered(src, from, to, serial, delta, out);
    };
  }
  return true;
}
