#include "WMAfile.h"

#include <QHash>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "TagFile.h"

namespace {

using TGuid = std::array<char, 16>;

constexpr int HexValue(char c) {
  return c >= '0' && c <= '9'   ? c - '0'
         : c >= 'A' && c <= 'F' ? c - 'A' + 10
         : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                : 0;
}

// The stored byte order of a GUID written as "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX":
// the first three groups little-endian, the last two as written.
constexpr TGuid MakeGuid(const char* text) {
  TGuid g{};
  int digits[32] = {};
  int n = 0;
  for (const char* p = text; *p && n < 32; ++p)
    if (*p != '-') digits[n++] = HexValue(*p);
  auto byte = [&](int i) { return char(digits[2 * i] << 4 | digits[2 * i + 1]); };
  const int order[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
  for (int i = 0; i < 16; ++i) g[i] = byte(order[i]);
  return g;
}

constexpr TGuid kHeader = MakeGuid("75B22630-668E-11CF-A6D9-00AA0062CE6C");
constexpr TGuid kFileProperties = MakeGuid("8CABDCA1-A947-11CF-8EE4-00C00C205365");
constexpr TGuid kStreamProperties = MakeGuid("B7DC0791-A9B7-11CF-8EE6-00C00C205365");
constexpr TGuid kContentDescription = MakeGuid("75B22633-668E-11CF-A6D9-00AA0062CE6C");
constexpr TGuid kExtendedContentDescription = MakeGuid("D2D0A440-E307-11D2-97F0-00A0C95EA850");
constexpr TGuid kCodecList = MakeGuid("86D15240-311D-11D0-A3A4-00A0C90348F6");
constexpr TGuid kData = MakeGuid("75B22636-668E-11CF-A6D9-00AA0062CE6C");
constexpr TGuid kAudioMedia = MakeGuid("F8699E40-5B4D-11CF-A8FD-00805F5C442B");

constexpr int64_t kHeaderObjectSize = 30;  // GUID, size, object count, two reserved bytes
constexpr int64_t kObjectHeaderSize = 24;  // GUID, size
constexpr qsizetype kMaxTextChars = 4096;
constexpr qsizetype kMaxWrittenChars = 32766;  // lengths are 16-bit byte counts, terminator included
constexpr int64_t kScanChunk = 1 << 16;

bool IsGuid(const char* p, const TGuid& g) { return std::memcmp(p, g.data(), 16) == 0; }

uint64_t Le64(const char* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = v << 8 | uint8_t(p[i]);
  return v;
}

void PutLe16(QByteArray& out, uint16_t v) {
  out.append(char(v & 0xFF));
  out.append(char(v >> 8));
}

void PutLe64(QByteArray& out, uint64_t v) {
  for (int i = 0; i < 8; ++i) out.append(char((v >> (8 * i)) & 0xFF));
}

void StoreLe64(QByteArray& out, qsizetype at, uint64_t v) {
  for (int i = 0; i < 8; ++i) out[at + i] = char((v >> (8 * i)) & 0xFF);
}

void StoreLe32(QByteArray& out, qsizetype at, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = char((v >> (8 * i)) & 0xFF);
}

// UTF-16LE text of the given byte length, up to its first zero character and
// at most 4096 characters.
QString Utf16Text(const char* p, int64_t bytes, qsizetype maxChars = kMaxTextChars) {
  const qsizetype chars = qsizetype(std::min<int64_t>(bytes / 2, maxChars));
  qsizetype length = 0;
  while (length < chars && tagio::Le16(p + 2 * length) != 0) ++length;
  if (length == 0) return QString();
  QString text(length, Qt::Uninitialized);
  char16_t* out = reinterpret_cast<char16_t*>(text.data());
  for (qsizetype i = 0; i < length; ++i) out[i] = tagio::Le16(p + 2 * i);
  return text;
}

QString AttributeName(QByteArrayView nameBytes) {
  return tagio::TrimControl(Utf16Text(nameBytes.data(), nameBytes.size())).toUpper();
}

// An attribute name as the reader compares it: trimmed and in upper case.
// ASCII names, all that writers store, are folded without an allocation;
// any other name takes the full Unicode case mapping (which can turn some
// letters into ASCII ones).
class TAttributeKey {
 public:
  explicit TAttributeKey(QByteArrayView nameBytes) {
    const qsizetype chars = std::min<qsizetype>(nameBytes.size() / 2, kMaxTextChars);
    qsizetype length = 0;
    bool ascii = true;
    for (; length < chars; ++length) {
      const char16_t c = tagio::Le16(nameBytes.data() + 2 * length);
      if (c == 0) break;
      if (c >= 0x80 || length >= qsizetype(sizeof FAscii)) ascii = false;
      if (ascii) FAscii[length] = char(c);
    }
    if (!ascii) {
      FName = AttributeName(nameBytes);
      return;
    }
    qsizetype b = 0, e = length;
    while (b < e && uint8_t(FAscii[b]) <= 0x20) ++b;
    while (e > b && uint8_t(FAscii[e - 1]) <= 0x20) --e;
    FFolded = QByteArrayView(FAscii + b, e - b);
    for (qsizetype i = b; i < e; ++i)
      if (FAscii[i] >= 'a' && FAscii[i] <= 'z') FAscii[i] = char(FAscii[i] - 32);
    FIsAscii = true;
  }
  TAttributeKey(const TAttributeKey&) = delete;
  TAttributeKey& operator=(const TAttributeKey&) = delete;
  bool Is(const char* upper) const {
    return FIsAscii ? FFolded == QByteArrayView(upper) : FName == QLatin1String(upper);
  }

 private:
  char FAscii[64];
  QByteArrayView FFolded;
  bool FIsAscii = false;
  QString FName;
};

// UTF-16LE with a zero terminator, cut to what a 16-bit byte count can hold.
QByteArray Utf16Terminated(const QString& text) {
  const QString t = text.left(kMaxWrittenChars);
  QByteArray out;
  out.reserve((t.size() + 1) * 2);
  for (QChar c : t) PutLe16(out, c.unicode());
  PutLe16(out, 0);
  return out;
}

QByteArray TextAttribute(const QByteArray& nameBytes, const QString& value) {
  QByteArray out;
  PutLe16(out, uint16_t(nameBytes.size()));
  out.append(nameBytes);
  PutLe16(out, 0);
  const QByteArray v = Utf16Terminated(value);
  PutLe16(out, uint16_t(v.size()));
  out.append(v);
  return out;
}

// One attribute of an Extended Content Description object.
struct TAttribute {
  QByteArray nameBytes;  // as stored, terminator included
  QString name;          // trimmed, upper case
  uint16_t type = 0;
  QByteArray value;
  QByteArray raw;  // the whole record as stored
};

// One attribute seen in place; the views point into the object.
struct TAttributeView {
  QByteArrayView nameBytes;
  uint16_t type = 0;
  QByteArrayView value;
  QByteArrayView raw;
};

// Calls visit for each whole attribute of the object, in order, up to the first that does not fit.
template <typename TVisit>
void ForEachAttribute(QByteArrayView object, TVisit&& visit) {
  const int64_t size = object.size();
  const char* p = object.data();
  int64_t at = kObjectHeaderSize;
  auto fits = [&](int64_t n) { return n >= 0 && n <= size - at; };
  if (!fits(2)) return;
  const int count = tagio::Le16(p + at);
  at += 2;
  for (int i = 0; i < count; ++i) {
    const int64_t start = at;
    TAttributeView a;
    if (!fits(2)) break;
    const int nameLength = tagio::Le16(p + at);
    at += 2;
    if (!fits(nameLength + 4)) break;
    a.nameBytes = object.sliced(at, nameLength);
    at += nameLength;
    a.type = tagio::Le16(p + at);
    const int valueLength = tagio::Le16(p + at + 2);
    at += 4;
    if (!fits(valueLength)) break;
    a.value = object.sliced(at, valueLength);
    at += valueLength;
    a.raw = object.sliced(start, at - start);
    visit(a);
  }
}

std::vector<TAttribute> ParseAttributes(const QByteArray& object) {
  std::vector<TAttribute> list;
  ForEachAttribute(object, [&](const TAttributeView& v) {
    TAttribute a;
    a.nameBytes = v.nameBytes.toByteArray();
    a.name = AttributeName(v.nameBytes);
    a.type = v.type;
    a.value = v.value.toByteArray();
    a.raw = v.raw.toByteArray();
    list.push_back(std::move(a));
  });
  return list;
}

struct TObject {
  int64_t offset = 0;
  int64_t size = 0;
  TGuid guid{};
};

// The objects of the header, in order; false when one of them does not fit.
bool WalkHeader(tagio::TSource& source, int64_t headerSize, uint32_t count, std::vector<TObject>& objects) {
  int64_t pos = kHeaderObjectSize;
  for (uint32_t i = 0; i < count; ++i) {
    char h[kObjectHeaderSize];
    if (pos + kObjectHeaderSize > headerSize || !source.ReadAt(pos, kObjectHeaderSize, h)) return false;
    TObject o;
    o.offset = pos;
    const uint64_t size = Le64(h + 16);
    if (size < uint64_t(kObjectHeaderSize) || size > uint64_t(headerSize - pos)) return false;
    o.size = int64_t(size);
    std::memcpy(o.guid.data(), h, 16);
    objects.push_back(o);
    pos += o.size;
  }
  return true;
}

struct TSlotName {
  const char* name;
  TWMA::TSlot slot;
};
const TSlotName kAttributeSlots[] = {
    {"WM/TITLE", TWMA::slTitle},         {"WM/AUTHOR", TWMA::slArtist},
    {"WM/ALBUMTITLE", TWMA::slAlbum},    {"WM/TRACK", TWMA::slTrack},
    {"WM/YEAR", TWMA::slYear},           {"WM/GENRE", TWMA::slGenre},
    {"WM/DESCRIPTION", TWMA::slComment}, {"WMFSDKVERSION", TWMA::slEncoder},
    {"WM/GENREID", TWMA::slGenreID},     {"WM/PROMOTIONURL", TWMA::slPromoURL},
    {"WM/COPYRIGHT", TWMA::slCopyright}, {"WM/RATING", TWMA::slRating},
    {"WM/ENCODER", TWMA::slEncoderName}, {"WM/STREAMTYPE", TWMA::slStreamName},
    {"WM/LYRICS", TWMA::slLyrics},
};

// The attributes a save writes from the slots, by the name they are written
// under (the reader's names in upper case).
const TSlotName kWritten[] = {{"WM/Title", TWMA::slTitle},         {"WM/Author", TWMA::slArtist},
                              {"WM/AlbumTitle", TWMA::slAlbum},    {"WM/Year", TWMA::slYear},
                              {"WM/PromotionURL", TWMA::slPromoURL}, {"WM/GenreID", TWMA::slGenreID},
                              {"WM/Genre", TWMA::slGenre},         {"WM/Track", TWMA::slTrack},
                              {"WM/Lyrics", TWMA::slLyrics},       {"WM/Description", TWMA::slComment},
                              {"WM/Copyright", TWMA::slCopyright}, {"WM/Rating", TWMA::slRating}};
// Of those, the ones that are added when missing; the others repeat a text
// of the Content Description and are only kept in step with it.
constexpr int kAddedFrom = 2, kAddedTo = 9;

// A new value for an attribute, in the attribute's stored kind: a number
// stays a number when the value is one.
QByteArray AttributeValue(uint16_t type, const QString& value, uint16_t& typeOut) {
  bool ok = false;
  const uint32_t number = value.trimmed().toUInt(&ok);
  QByteArray out;
  if (type == 3 && ok) {
    typeOut = 3;
    for (int i = 0; i < 4; ++i) out.append(char((number >> (8 * i)) & 0xFF));
    return out;
  }
  if (type == 5 && ok && number <= 0xFFFF) {
    typeOut = 5;
    PutLe16(out, uint16_t(number));
    return out;
  }
  typeOut = 0;
  return Utf16Terminated(value);
}

QByteArray Attribute(const QByteArray& nameBytes, uint16_t type, const QByteArray& value) {
  QByteArray out;
  PutLe16(out, uint16_t(nameBytes.size()));
  out.append(nameBytes);
  PutLe16(out, type);
  PutLe16(out, uint16_t(value.size()));
  out.append(value);
  return out;
}

QByteArray NameBytes(const char* name) { return Utf16Terminated(QString::fromLatin1(name)); }

// The genre identifier without the parentheses the save puts around it, so they never pile up.
QString BareGenreID(const QString& text) {
  QString t = text.trimmed();
  while (t.size() >= 2 && t.startsWith(QLatin1Char('(')) && t.endsWith(QLatin1Char(')')))
    t = t.mid(1, t.size() - 2).trimmed();
  return t;
}

}  // namespace

TWMA::TWMA() = default;

void TWMA::ResetData() { *this = TWMA(); }

void TWMA::SetExtraText(const QString& name, const QString& value) {
  for (auto& [n, v] : FExtraTexts)
    if (n.compare(name, Qt::CaseInsensitive) == 0) {
      v = value;
      return;
    }
  FExtraTexts.emplace_back(name, value);
}

QString TWMA::ChannelMode() const { return tagio::ChannelCountText(FChannelModeID); }

bool TWMA::LoadFromFile(const QString& fileName) {
  ResetData();
  tagio::TFileSource source;
  if (!source.Open(fileName)) return false;
  // In UTC, from the status the open took anyway: converting to local time
  // would touch the process-wide time zone state from this thread.
  FDateTime = QDateTime::fromMSecsSinceEpoch(source.ModifiedMSecs(), Qt::UTC);
  return Parse(source);
}

bool TWMA::LoadFromMemory(const QByteArray& data) {
  tagio::TMemorySource source(data);
  return LoadFromSource(source);
}

bool TWMA::LoadFromSource(tagio::TSource& source) {
  ResetData();
  return Parse(source);
}

bool TWMA::Parse(tagio::TSource& source) {
  FFileSize = source.Size();
  FValid = true;
  char h[kHeaderObjectSize];
  if (FFileSize < kHeaderObjectSize || !source.ReadAt(0, kHeaderObjectSize, h) || !IsGuid(h, kHeader))
    return true;
  const int64_t headerSize = int64_t(std::min<uint64_t>(Le64(h + 16), uint64_t(FFileSize)));
  const uint32_t count = tagio::Le32(h + 24);
  std::vector<TObject> objects;
  WalkHeader(source, headerSize, count, objects);

  uint32_t maxBitRate = 0, byteRate = 0;
  int channels = 0, sampleRate = 0;
  bool audioSeen = false;
  QByteArray scratch;
  for (const TObject& o : objects) {
    QByteArrayView data;
    if (!source.View(o.offset, o.size, scratch, data)) {
      FValid = false;
      return false;
    }
    const char* p = data.constData();
    const int64_t size = data.size();
    if (o.guid == kFileProperties && size >= 104) {
      const double duration = double(Le64(p + 64)) / 10000000.0 - double(Le64(p + 80)) / 1000.0;
      FDuration = std::max(0.0, duration);
      maxBitRate = tagio::Le32(p + 100);
    } else if (o.guid == kStreamProperties && size >= 78 + 16 && !audioSeen && IsGuid(p + 24, kAudioMedia) &&
               tagio::Le32(p + 64) >= 16) {
      audioSeen = true;
      channels = tagio::Le16(p + 80);
      sampleRate = int(std::min<uint32_t>(tagio::Le32(p + 82), INT32_MAX));
      byteRate = tagio::Le32(p + 86);
    } else if (o.guid == kContentDescription && size >= kObjectHeaderSize + 10) {
      FTagSize += o.size;
      const TSlot order[5] = {slTitle, slArtist, slCopyright, slComment, slRating};
      int64_t at = kObjectHeaderSize + 10;
      for (int i = 0; i < 5; ++i) {
        const int length = tagio::Le16(p + kObjectHeaderSize + 2 * i);
        if (length > size - at) break;
        FTexts[order[i]] = Utf16Text(p + at, length);
        at += length;
      }
    } else if (o.guid == kExtendedContentDescription) {
      FIsTAG = true;
      FTagSize += o.size;
      ForEachAttribute(data, [&](const TAttributeView& a) {
        QString value;
        if (a.type == 0)
          value = Utf16Text(a.value.data(), a.value.size());
        else if (a.type == 3 && a.value.size() >= 4)
          value = QString::number(tagio::Le32(a.value.data()));
        else
          return;
        const TAttributeKey name(a.nameBytes);
        if (name.Is("WM/TRACKNUMBER")) {
          FTrackNumber = value;
          FHasTrackNumber = true;
        }
        for (const TSlotName& s : kAttributeSlots)
          if (name.Is(s.name)) FTexts[s.slot] = value;
      });
    } else if (o.guid == kCodecList && size >= kObjectHeaderSize + 20) {
      const uint32_t entries = tagio::Le32(p + 40);
      int64_t at = 44;
      const TSlot codecSlots[2] = {slEncoderName, slStreamName};
      for (uint32_t i = 0; i < entries && i < 2; ++i) {
        if (at + 4 > size) break;
        const int64_t nameBytes = int64_t(tagio::Le16(p + at + 2)) * 2;
        at += 4;
        if (nameBytes > size - at) break;
        FTexts[codecSlots[i]] = Utf16Text(p + at, nameBytes);
        at += nameBytes;
        if (at + 2 > size) break;
        const int64_t descriptionBytes = int64_t(tagio::Le16(p + at)) * 2;
        at += 2 + descriptionBytes;
        if (at + 2 > size) break;
        at += 2 + tagio::Le16(p + at);
      }
    }
  }
  for (QString& text : FTexts) text = tagio::TrimControl(text);
  FIsVBR = FTexts[slStreamName].contains(QLatin1String("VBR"));
  FChannelModeID = channels;
  FSampleRate = sampleRate;
  FBitRate = int(std::lround(double(byteRate) * 8 / 1000));
  FIsValidFile = maxBitRate >= 1 && (channels == 1 || channels == 2) && sampleRate >= 8000 &&
                 sampleRate <= 96000 && byteRate >= 1 && byteRate <= 399999;
  return true;
}

bool TWMA::RemoveTag(const QString& fileName) {
  for (QString& text : FTexts) text.clear();
  return SaveToFile(fileName);
}

bool TWMA::SaveToFile(const QString& fileName) {
  const bool ok = tagio::EditFile(
      fileName, [&](tagio::TSource& source, tagio::TFileEdit& edit) { return ComposeSave(source, edit); });
  // The object then shows the file as written.
  if (ok) LoadFromFile(fileName);
  return ok;
}

bool TWMA::ComposeSave(tagio::TSource& source, tagio::TFileEdit& edit) {
  const int64_t fileSize = source.Size();
  char h[kHeaderObjectSize];
  // Not ASF: nothing to write.
  if (fileSize < kHeaderObjectSize || !source.ReadAt(0, kHeaderObjectSize, h) || !IsGuid(h, kHeader))
    return true;
  const uint64_t headerSize = Le64(h + 16);
  if (headerSize < uint64_t(kHeaderObjectSize) || headerSize > uint64_t(fileSize)) return false;
  std::vector<TObject> objects;
  if (!WalkHeader(source, int64_t(headerSize), tagio::Le32(h + 24), objects)) return false;

  // The data object normally follows the header; else it is looked for.
  int64_t dataOffset = -1;
  char g[16];
  if (source.ReadAt(int64_t(headerSize), 16, g) && IsGuid(g, kData)) {
    dataOffset = int64_t(headerSize);
  } else {
    QByteArray chunk;
    for (int64_t pos = int64_t(headerSize); dataOffset < 0 && pos < fileSize; pos += kScanChunk - 15) {
      const int64_t n = std::min<int64_t>(kScanChunk, fileSize - pos);
      if (n < 16 || !source.ReadAt(pos, n, chunk)) break;
      const qsizetype at = chunk.indexOf(QByteArrayView(kData.data(), 16));
      if (at >= 0) dataOffset = pos + at;
    }
  }
  if (dataOffset < 0) return false;

  // What the file holds now: only the texts that differ from it are written,
  // and everything else stays as stored.
  TWMA present;
  if (!present.Parse(source)) return false;
  auto changed = [&](TSlot slot) { return FTexts[slot] != present.FTexts[slot]; };
  auto slotOf = [](const QString& name) {
    for (const TSlotName& w : kWritten)
      if (name == QString::fromLatin1(w.name).toUpper()) return int(w.slot);
    return -1;
  };

  QByteArray attributes;
  int attributeCount = 0;
  bool extendedChanged = false;
  bool seen[slCount] = {};
  std::vector<bool> extraSeen(FExtraTexts.size(), false);
  bool haveExtended = false;
  for (const TObject& o : objects) {
    if (o.guid != kExtendedContentDescription) continue;
    if (haveExtended) extendedChanged = true;  // later duplicates are merged into the first
    haveExtended = true;
    QByteArray data;
    if (!source.ReadAt(o.offset, o.size, data)) return false;
    for (const TAttribute& a : ParseAttributes(data)) {
      const auto extra = std::find_if(FExtraTexts.begin(), FExtraTexts.end(), [&](const auto& e) {
        return e.first.compare(a.name, Qt::CaseInsensitive) == 0;
      });
      if (extra != FExtraTexts.end()) {
        extendedChanged = true;
        const size_t index = size_t(extra - FExtraTexts.begin());
        if (extraSeen[index] || extra->second.isEmpty()) continue;  // one attribute of the name, or none
        extraSeen[index] = true;
        attributes += TextAttribute(a.nameBytes, extra->second);
        ++attributeCount;
        continue;
      }
      const int slot = slotOf(a.name);
      // Only text and 32-bit numbers are read; other kinds are never rewritten.
      if (slot < 0 || (a.type != 0 && a.type != 3 && a.type != 5) || !changed(TSlot(slot))) {
        attributes += a.raw;
        ++attributeCount;
        continue;
      }
      seen[slot] = true;
      extendedChanged = true;
      QString value = FTexts[slot];
      if (slot == slGenreID) {
        const QString bare = BareGenreID(value);
        value = bare.isEmpty() ? QString() : QLatin1Char('(') + bare + QLatin1Char(')');
      }
      if (value.isEmpty()) continue;  // the field is cleared
      uint16_t type = 0;
      const QByteArray v = AttributeValue(a.type, value, type);
      attributes += Attribute(a.nameBytes, type, v);
      ++attributeCount;
    }
  }
  for (int i = kAddedFrom; i < kAddedTo; ++i) {
    const TSlotName& w = kWritten[i];
    if (seen[w.slot] || !changed(w.slot) || FTexts[w.slot].isEmpty()) continue;
    attributes += TextAttribute(NameBytes(w.name), FTexts[w.slot]);
    ++attributeCount;
    extendedChanged = true;
  }
  for (size_t i = 0; i < FExtraTexts.size(); ++i) {
    if (extraSeen[i] || FExtraTexts[i].second.isEmpty()) continue;
    attributes += TextAttribute(Utf16Terminated(FExtraTexts[i].first), FExtraTexts[i].second);
    ++attributeCount;
    extendedChanged = true;
  }
  if (attributeCount > 0xFFFF) return false;
  QByteArray extended(kExtendedContentDescription.data(), 16);
  PutLe64(extended, uint64_t(kObjectHeaderSize + 2 + attributes.size()));
  PutLe16(extended, uint16_t(attributeCount));
  extended += attributes;

  bool haveDescription = false;
  for (const TObject& o : objects) haveDescription = haveDescription || o.guid == kContentDescription;
  const TSlot described[5] = {slTitle, slArtist, slCopyright, slComment, slRating};
  bool descriptionChanged = false;
  bool descriptionEmpty = true;
  for (TSlot slot : described) {
    descriptionChanged = descriptionChanged || changed(slot);
    descriptionEmpty = descriptionEmpty && FTexts[slot].isEmpty();
  }
  QByteArray description(kContentDescription.data(), 16);
  {
    QByteArray texts[5];
    // An empty text takes no bytes at all, as other writers store it.
    for (int i = 0; i < 5; ++i)
      if (!FTexts[described[i]].isEmpty()) texts[i] = Utf16Terminated(FTexts[described[i]]);
    qsizetype size = kObjectHeaderSize + 10;
    for (const QByteArray& t : texts) size += t.size();
    PutLe64(description, uint64_t(size));
    for (const QByteArray& t : texts) PutLe16(description, uint16_t(t.size()));
    for (const QByteArray& t : texts) description += t;
  }

  // The header again: each description object in the place of the first old
  // one (later duplicates dropped, their attributes merged above), missing
  // ones added at its end when they have something to hold.
  QByteArray header(h, kHeaderObjectSize);
  uint32_t count = 0;
  bool descriptionDone = false, extendedDone = false;
  qsizetype filePropertiesAt = -1;
  auto put = [&](const QByteArray& object) {
    header += object;
    ++count;
  };
  for (const TObject& o : objects) {
    QByteArray data;
    if (!source.ReadAt(o.offset, o.size, data)) return false;
    if (o.guid == kContentDescription) {
      if (!descriptionDone) put(descriptionChanged ? description : data);
      descriptionDone = true;
      continue;
    }
    if (o.guid == kExtendedContentDescription) {
      if (!extendedDone) put(extendedChanged ? extended : data);
      extendedDone = true;
      continue;
    }
    if (o.guid == kFileProperties && o.size >= 48) filePropertiesAt = header.size();
    put(data);
  }
  if (!haveDescription && !descriptionEmpty) put(description);
  if (!haveExtended && attributeCount > 0) put(extended);
  StoreLe64(header, 16, uint64_t(header.size()));
  StoreLe32(header, 24, count);
  if (filePropertiesAt >= 0)
    StoreLe64(header, filePropertiesAt + 40, uint64_t(header.size() + (fileSize - dataOffset)));
  edit.SetHead(dataOffset, header);
  return true;
}
