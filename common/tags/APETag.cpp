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

TFooter ReadFooter(tagio::TSource& source) {
  TFooter f;
  f.fileSize = source.Size();
  if (f.fileSize > 128 && HasID3v1(source)) f.shift = 128;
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

void TAPETag::EditField(const QString& key, const QString& value) {
  if (key.isEmpty() || value.isEmpty()) return;
  const QByteArray name = key.toUtf8();
  for (RField& f : pField) {
    if (f.Name == name) {
      f.Value = value.toUtf8();
      return;
    }
  }
  pField.push_back({name, value.toUtf8()});
}

void TAPETag::EditField(const QString& key, int value) {
  const QByteArray name = key.toUtf8();
  const QByteArray text = QByteArray::number(value);
  for (RField& f : pField) {
    if (f.Name == name) {
      f.Value = text;
      return;
    }
  }
  pField.push_back({name, text});
}

void TAPETag::DeleteField(const QString& key) {
  const QByteArray name = key.toUtf8();
  for (auto it = pField.begin(); it != pField.end(); ++it) {
    if (it->Name == name) {
      pField.erase(it);
      return;
    }
  }
}

QByteArray TAPETag::ComposeTag() const {
  int64_t size = 32;
  for (const RField& f : pField) size += f.Name.size() + f.Value.size() + 9;
  QByteArray out;
  out.reserve(qsizetype(size + 32));
  PutHeader(out, size, pField.size(), kHasHeader | kIsHeader);
  for (const RField& f : pField) {
    tagio::PutLe32(out, uint32_t(f.Value.size()));
    tagio::PutLe32(out, 0);
    out.append(f.Name);
    out.append('\0');
    out.append(f.Value);
  }
  PutHeader(out, size, pField.size(), kHasHeader);
  return out;
}

bool TAPETag::Locate(const QString& fileName, TPlacement& placement) {
  tagio::TFileSource source;
  if (!source.Open(fileName)) return false;
  const TFooter f = ReadFooter(source);
  if (!f.readable) return false;
  if (f.shift && !source.ReadAt(f.fileSize - 128, 128, placement.id3v1)) return false;
  placement.hasTag = f.isApe;
  if (!f.isApe) {
    placement.cut = f.fileSize - f.shift;
    return true;
  }
  const bool hasHeader = f.flags & kHasHeader;
  placement.cut = f.fileSize - f.shift - f.size - (hasHeader ? 32 : 0);
  if (placement.cut < 0 || f.size < 32) return false;
  // A footer whose size does not lead to its header would make the cut fall
  // inside the audio.
  char marker[8];
  if (hasHeader && (!source.ReadAt(placement.cut, 8, marker) || std::memcmp(marker, "APETAGEX", 8) != 0))
    return false;
  return true;
}

bool TAPETag::WriteTagInFile(const QString& fileName) const {
  TPlacement placement;
  if (!Locate(fileName, placement)) return false;
  return tagio::ReplaceTail(fileName, placement.cut, ComposeTag() + placement.id3v1);
}

bool TAPETag::RemoveTagFromFile(const QString& fileName) const {
  TPlacement placement;
  if (!Locate(fileName, placement)) return false;
  if (!placement.hasTag) return true;
  return tagio::ReplaceTail(fileName, placement.cut, placement.id3v1);
}
