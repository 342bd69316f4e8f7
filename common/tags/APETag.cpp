#include "APETag.h"

#include <algorithm>
#include <cstring>

#include "ID3v1.h"
#include "TagFile.h"

namespace {

struct TFooter {
  bool readable = false;
  bool isApe = false;
  int64_t fileSize = 0;
  int64_t shift = 0;  // 128 when an ID3v1 block follows the tag
  uint32_t version = 0;
  int64_t size = 0;
  uint32_t count = 0;
  uint32_t flags = 0;
};

// The size of a Lyrics3v2 block that ends at end: "LYRICSBEGIN", the fields, a
// six-digit size of all that and "LYRICS200"; 0 when there is none.
int64_t Lyrics3Size(tagio::TSource& source, int64_t end) {
  char trailer[15];
  if (end < 15 + 11 || !source.ReadAt(end - 15, 15, trailer) || std::memcmp(trailer + 6, "LYRICS200", 9) != 0)
    return 0;
  int64_t size = 0;
  for (int i = 0; i < 6; ++i) {
    if (trailer[i] < '0' || trailer[i] > '9') return 0;
    size = size * 10 + (trailer[i] - '0');
  }
  char begin[11];
  if (size < 11 || size + 15 > end || !source.ReadAt(end - 15 - size, 11, begin) ||
      std::memcmp(begin, "LYRICSBEGIN", 11) != 0)
    return 0;
  return size + 15;
}

TFooter ReadFooter(tagio::TSource& source) {
  TFooter f;
  f.fileSize = source.Size();
  if (f.fileSize > 128 && HasID3v1(source)) f.shift = 128;
  f.shift += Lyrics3Size(source, f.fileSize - f.shift);
  if (f.fileSize - f.shift <= 32) return f;
  char footer[32];
  if (!source.ReadAt(f.fileSize - f.shift - 32, 32, footer)) return f;
  f.readable = true;
  if (std::memcmp(footer, "APETAGEX", 8) != 0) return f;
  f.isApe = true;
  f.version = tagio::Le32(footer + 8);
  f.size = tagio::Le32(footer + 12);
  f.count = tagio::Le32(footer + 16);
  f.flags = tagio::Le32(footer + 20);
  return f;
}

bool EqualAsciiNoCase(QByteArrayView a, QByteArrayView b) {
  if (a.size() != b.size()) return false;
  for (qsizetype i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = char(x + 32);
    if (y >= 'A' && y <= 'Z') y = char(y + 32);
    if (x != y) return false;
  }
  return true;
}

void PutHeader(QByteArray& out, int64_t size, size_t count, uint32_t flags) {
  out.append("APETAGEX", 8);
  tagio::PutLe32(out, 2000);
  tagio::PutLe32(out, uint32_t(size));
  tagio::PutLe32(out, uint32_t(count));
  tagio::PutLe32(out, flags);
  out.append(8, '\0');
}

}  // namespace

bool TAPETag::ReadFromSource(tagio::TSource& source) {
  pField.clear();
  pExists = false;
  pVersion = 0;
  pSize = 0;
  const TFooter f = ReadFooter(source);
  if (!f.readable) return false;
  if (!f.isApe) return true;
  pExists = true;
  pVersion = int(f.version);
  pSize = f.size;
  const int64_t first = f.fileSize - f.shift - f.size;
  if (first < 0) return true;
  QByteArray scratch;
  QByteArrayView data;
  if (!source.View(first, f.fileSize - first, scratch, data)) return true;
  const char* p = data.data();
  const qsizetype end = data.size();
  qsizetype pos = 0;
  pField.reserve(std::min<size_t>(f.count, size_t(end / 9)));
  for (uint32_t i = 0; i < f.count; ++i) {
    if (end - pos < 8) break;
    const uint32_t valueLen = tagio::Le32(p + pos);
    pos += 8;
    const void* nul = std::memchr(p + pos, 0, size_t(end - pos));
    if (!nul) break;
    const qsizetype zero = static_cast<const char*>(nul) - p;
    RField field;
    field.Flags = tagio::Le32(p + pos - 4);
    field.Name = tagio::TrimControl(QByteArrayView(p + pos, zero - pos)).toByteArray();
    pos = zero + 1;
    if (valueLen > uint64_t(end - pos)) break;
    field.Value = QByteArray(p + pos, qsizetype(valueLen));
    pos += qsizetype(valueLen);
    pField.push_back(std::move(field));
  }
  return true;
}

bool TAPETag::ReadFromFile(const QString& fileName) {
  tagio::TFileSource source;
  if (!source.Open(fileName)) {
    pField.clear();
    pExists = false;
    pVersion = 0;
    pSize = 0;
    return false;
  }
  return ReadFromSource(source);
}

const RField* TAPETag::FindField(QByteArrayView key) const {
  for (const RField& f : pField)
    if (EqualAsciiNoCase(f.Name, key)) return &f;
  return nullptr;
}

QString TAPETag::SeekField(const QString& key) const {
  const RField* f = FindField(key.toUtf8());
  return f ? QString::fromUtf8(f->Value) : QString();
}

namespace {

// Item flags bits 1 and 2: the kind of value; 0 is UTF-8 text.
constexpr uint32_t kValueKind = 0x6;

void PutItem(AField& fields, const QByteArray& name, const QByteArray& value) {
  auto it = std::find_if(fields.begin(), fields.end(), [&](const RField& f) { return EqualAsciiNoCase(f.Name, name); });
  if (it == fields.end()) {
    fields.push_back({name, value, 0});
    return;
  }
  it->Name = name;
  it->Value = value;
  it->Flags &= ~kValueKind;
  fields.erase(std::remove_if(it + 1, fields.end(), [&](const RField& f) { return EqualAsciiNoCase(f.Name, name); }),
               fields.end());
}

}  // namespace

void TAPETag::EditField(const QString& key, const QString& value) {
  if (key.isEmpty() || value.isEmpty()) return;
  PutItem(pField, key.toUtf8(), value.toUtf8());
}

void TAPETag::EditField(const QString& key, int value) { PutItem(pField, key.toUtf8(), QByteArray::number(value)); }

void TAPETag::DeleteField(const QString& key) {
  const QByteArray name = key.toUtf8();
  pField.erase(
      std::remove_if(pField.begin(), pField.end(), [&](const RField& f) { return EqualAsciiNoCase(f.Name, name); }),
      pField.end());
}

QByteArray TAPETag::ComposeTag() const {
  int64_t size = 32;
  for (const RField& f : pField) size += f.Name.size() + f.Value.size() + 9;
  QByteArray out;
  out.reserve(qsizetype(size + 32));
  PutHeader(out, size, pField.size(), kHasHeader | kIsHeader);
  for (const RField& f : pField) {
    tagio::PutLe32(out, uint32_t(f.Value.size()));
    tagio::PutLe32(out, f.Flags & ~(kHasHeader | kIsHeader));
    out.append(f.Name);
    out.append('\0');
    out.append(f.Value);
  }
  PutHeader(out, size, pField.size(), kHasHeader);
  return out;
}

bool TAPETag::Locate(tagio::TSource& source, TApePlacement& placement) {
  placement = TApePlacement{};
  const TFooter f = ReadFooter(source);
  if (!f.readable) {
    // A file too short for a footer holds no tag; anything else is a read error.
    if (f.fileSize - f.shift > 32) return false;
    placement.tagStart = placement.trailerStart = f.fileSize - f.shift;
    if (f.shift >= 128 && !source.ReadAt(f.fileSize - 128, 128, placement.id3v1)) return false;
    return source.ReadAt(placement.trailerStart, f.shift - placement.id3v1.size(), placement.lyrics3);
  }
  placement.trailerStart = f.fileSize - f.shift;
  const bool id3v1 = f.fileSize > 128 && HasID3v1(source);
  if (id3v1 && !source.ReadAt(f.fileSize - 128, 128, placement.id3v1)) return false;
  if (!source.ReadAt(placement.trailerStart, f.shift - (id3v1 ? 128 : 0), placement.lyrics3)) return false;
  placement.hasTag = f.isApe;
  if (!f.isApe) {
    placement.tagStart = placement.trailerStart;
    return true;
  }
  const bool hasHeader = f.flags & kHasHeader;
  placement.tagStart = placement.trailerStart - f.size - (hasHeader ? 32 : 0);
  if (placement.tagStart < 0 || f.size < 32) return false;
  // A footer whose size does not lead to its header would make the cut fall
  // inside the audio.
  char marker[8];
  if (hasHeader &&
      (!source.ReadAt(placement.tagStart, 8, marker) || std::memcmp(marker, "APETAGEX", 8) != 0))
    return false;
  return true;
}

bool TAPETag::ComposeWrite(tagio::TSource& source, tagio::TFileEdit& edit) const {
  TApePlacement placement;
  if (!Locate(source, placement)) return false;
  edit.SetTail(placement.tagStart, ComposeTag() + placement.lyrics3 + placement.id3v1);
  return true;
}

bool TAPETag::ComposeRemove(tagio::TSource& source, tagio::TFileEdit& edit) {
  TApePlacement placement;
  if (!Locate(source, placement)) return false;
  if (placement.hasTag) edit.SetTail(placement.tagStart, placement.lyrics3 + placement.id3v1);
  return true;
}

bool TAPETag::WriteTagInFile(const QString& fileName) const {
  return tagio::EditFile(fileName,
                         [&](tagio::TSource& source, tagio::TFileEdit& edit) { return ComposeWrite(source, edit); });
}

bool TAPETag::RemoveTagFromFile(const QString& fileName) const {
  return tagio::EditFile(fileName, [&](tagio::TSource& source, tagio::TFileEdit& edit) { return ComposeRemove(source, edit); });
}
