#include "FLACfile.h"

#include <algorithm>
#include <cstring>
#include <tuple>
#include <vector>

#include "TagFile.h"

namespace {

constexpr int64_t kStreamInfoEnd = 42;  // marker, block header and the 34 bytes of stream information
constexpr int kMaxBlocks = 100;
constexpr int kPaddingType = 1;
constexpr int kVorbisCommentType = 4;
constexpr int64_t kNewPadding = 2048;
constexpr int64_t kMaxBlockLength = 0xFFFFFF;
constexpr uint8_t kLastBlock = 0x80;

struct TBlock {
  int64_t offset = 0;  // of the 4-byte header
  int type = 0;
  int64_t length = 0;  // of the data
  int64_t End() const { return offset + 4 + length; }
};

// The metadata blocks after the stream information.
struct TLayout {
  bool streamInfoLast = false;
  std::vector<TBlock> blocks;
  bool complete = false;  // the walk reached the block marked last, inside the file
  int64_t end = kStreamInfoEnd;
};

TLayout WalkBlocks(tagio::TSource& source, bool streamInfoLast) {
  TLayout layout;
  layout.streamInfoLast = streamInfoLast;
  if (streamInfoLast) {
    layout.complete = true;
    return layout;
  }
  int64_t pos = kStreamInfoEnd;
  for (int i = 0; i < kMaxBlocks; ++i) {
    char h[4];
    if (!source.ReadAt(pos, 4, h)) break;
    TBlock block;
    block.offset = pos;
    block.type = uint8_t(h[0]) & 0x7F;
    block.length = int64_t(uint8_t(h[1])) << 16 | int64_t(uint8_t(h[2])) << 8 | uint8_t(h[3]);
    if (block.End() > source.Size()) break;
    layout.blocks.push_back(block);
    pos = block.End();
    if (uint8_t(h[0]) & kLastBlock) {
      layout.complete = true;
      layout.end = pos;
      break;
    }
  }
  return layout;
}

void PutBlockHeader(QByteArray& out, int type, bool last, int64_t length) {
  out.append(char(type | (last ? kLastBlock : 0)));
  out.append(char((length >> 16) & 0xFF));
  out.append(char((length >> 8) & 0xFF));
  out.append(char(length & 0xFF));
}

QString NameOf(const QString& line) {
  const qsizetype eq = line.indexOf(QLatin1Char('='));
  return eq < 0 ? line : line.left(eq);
}

}  // namespace

TFLACfile::TFLACfile() = default;

void TFLACfile::ResetData() { *this = TFLACfile(); }

bool TFLACfile::IsValid() const {
  return FChannels > 0 && FSampleRate > 0 && FBitsPerSample > 0 && FSamples > 0;
}

double TFLACfile::GetDuration() const { return IsValid() ? double(FSamples) / FSampleRate : 0; }

bool TFLACfile::ReadFromFile(const QString& fileName) {
  ResetData();
  tagio::TFileSource source;
  if (!source.Open(fileName)) return false;
  return Parse(source);
}

bool TFLACfile::ReadFromMemory(const QByteArray& data) {
  tagio::TMemorySource source(data);
  return ReadFromSource(source);
}

bool TFLACfile::ReadFromSource(tagio::TSource& source) {
  ResetData();
  return Parse(source);
}

bool TFLACfile::Parse(tagio::TSource& source) {
  FFileLength = source.Size();
  char h[kStreamInfoEnd];
  // Too short to be FLAC: read, but not valid.
  if (FFileLength < kStreamInfoEnd) return true;
  if (!source.ReadAt(0, kStreamInfoEnd, h)) return false;
  // The stream information must be the first block, at its fixed size: the
  // writer relies on the metadata after it starting at offset 42.
  const bool streamInfo = (uint8_t(h[4]) & 0x7F) == 0 && h[5] == 0 && h[6] == 0 && h[7] == 34;
  if (std::memcmp(h, "fLaC", 4) != 0 || !streamInfo) return true;
  const auto b = [&](int i) { return uint32_t(uint8_t(h[i])); };
  FSampleRate = int(b(18) << 12 | b(19) << 4 | b(20) >> 4);
  FChannels = int((b(20) >> 1) & 0x07) + 1;
  FBitsPerSample = int((b(20) & 0x01) << 4 | b(21) >> 4) + 1;
  FSamples = int64_t(b(21) & 0x0F) << 32 | tagio::Be32(h + 22);

  const TLayout layout = WalkBlocks(source, uint8_t(h[4]) & kLastBlock);
  for (const TBlock& block : layout.blocks) {
    FTotalBlocksSize += 4 + block.length;
    if (block.type == kPaddingType) FPaddingSize += block.length;
    if (block.type != kVorbisCommentType || FHasComment) continue;
    QByteArray scratch;
    QByteArrayView data;
    if (!source.View(block.offset + 4, block.length, scratch, data)) return false;
    FHasComment = true;
    FCommentDamaged = true;  // until every counted comment was read
    const int64_t size = data.size();
    int64_t at = 0;
    auto fits = [&](int64_t n) { return n >= 0 && n <= size - at; };
    if (!fits(4)) continue;
    const int64_t vendorLength = tagio::Le32(data.constData());
    at = 4;
    if (!fits(vendorLength)) continue;
    FVendorBytes = data.sliced(at, vendorLength).toByteArray();
    FVendor = QString::fromUtf8(FVendorBytes);
    at += vendorLength;
    if (!fits(4)) continue;
    const uint32_t count = tagio::Le32(data.constData() + at);
    at += 4;
    CommentValues.reserve(qsizetype(std::min<int64_t>(count, (size - at) / 4)));
    uint32_t read = 0;
    for (; read < count && fits(4); ++read) {
      const int64_t length = tagio::Le32(data.constData() + at);
      if (!fits(4 + length)) break;
      CommentValues.append(QString::fromUtf8(data.constData() + at + 4, length));
      at += 4 + length;
    }
    FCommentDamaged = read != count;
  }

  const std::pair<const char*, QString*> fields[] = {{"TITLE", &FTitle}, {"ARTIST", &FArtist},
                                                     {"ALBUM", &FAlbum}, {"DATE", &FYear},
                                                     {"GENRE", &FGenre}, {"COMMENT", &FComment}};
  for (const auto& [name, field] : fields) {
    for (const QString& line : CommentValues) {
      const qsizetype eq = line.indexOf(QLatin1Char('='));
      const QStringView lineName = eq < 0 ? QStringView(line) : QStringView(line).first(eq);
      if (lineName.compare(QLatin1String(name), Qt::CaseInsensitive) == 0) {
        *field = line.mid(eq + 1);
        break;
      }
    }
  }
  return true;
}

bool TFLACfile::SaveToFile(const QString& fileName) {
  const bool ok = tagio::EditFile(
      fileName, [&](tagio::TSource& source, tagio::TFileEdit& edit) { return ComposeSave(source, edit); });
  if (ok) ReadFromFile(fileName);
  return ok;
}

bool TFLACfile::ComposeSave(tagio::TSource& source, tagio::TFileEdit& edit) {
  // A comment block that could not be read whole would lose the rest on a rewrite.
  if (!IsValid() || FCommentDamaged) return false;
  QByteArray head;
  std::vector<QByteArray> kept;
  TLayout layout;
  int64_t totalBlocksSize = 0;
  TFLACfile present;
  {
    if (!present.ReadFromSource(source) || present.FCommentDamaged) return false;
    if (!source.ReadAt(0, kStreamInfoEnd, head)) return false;
    if (!head.startsWith("fLaC") || (uint8_t(head[4]) & 0x7F) != 0) return false;
    layout = WalkBlocks(source, uint8_t(head[4]) & kLastBlock);
    // Metadata that cannot be walked to its end cannot be rewritten without loss.
    if (!layout.complete) return false;
    for (const TBlock& block : layout.blocks) {
      totalBlocksSize += 4 + block.length;
      if (block.type == kPaddingType || block.type == kVorbisCommentType) continue;
      QByteArray raw;
      if (!source.ReadAt(block.offset, 4 + block.length, raw)) return false;
      raw[0] = char(uint8_t(raw[0]) & ~kLastBlock);
      kept.push_back(raw);
    }
  }

  // An empty value removes every line of its name, so the field reads back empty.
  // A field the file already holds is left as it stands.
  const std::tuple<const char*, QString, QString> fields[] = {
      {"ARTIST", FArtist, present.FArtist}, {"TITLE", FTitle, present.FTitle},   {"ALBUM", FAlbum, present.FAlbum},
      {"GENRE", FGenre, present.FGenre},    {"DATE", FYear, present.FYear},      {"COMMENT", FComment, present.FComment}};
  for (const auto& [name, value, stored] : fields) {
    if (value == stored) continue;
    const QLatin1String key(name);
    if (value.isEmpty()) {
      CommentValues.removeIf(
          [&](const QString& line) { return NameOf(line).compare(key, Qt::CaseInsensitive) == 0; });
      continue;
    }
    // The first comment of the name gets the value; further ones go, so the field holds one value.
    QStringList lines;
    bool found = false;
    for (const QString& line : CommentValues) {
      if (NameOf(line).compare(key, Qt::CaseInsensitive) != 0) {
        lines.append(line);
      } else if (!found) {
        lines.append(NameOf(line) + QLatin1Char('=') + value);
        found = true;
      }
    }
    if (!found) lines.append(key + QLatin1Char('=') + value);
    CommentValues = lines;
  }

  QByteArray comment;
  tagio::PutLe32(comment, uint32_t(FVendorBytes.size()));
  comment.append(FVendorBytes);
  tagio::PutLe32(comment, uint32_t(CommentValues.size()));
  for (const QString& line : CommentValues) {
    const QByteArray bytes = line.toUtf8();
    tagio::PutLe32(comment, uint32_t(bytes.size()));
    comment.append(bytes);
  }
  if (comment.size() > kMaxBlockLength) return false;
  QByteArray metadata;
  PutBlockHeader(metadata, kVorbisCommentType, false, comment.size());
  metadata.append(comment);
  for (const QByteArray& raw : kept) metadata.append(raw);

  head[4] = char(uint8_t(head[4]) & ~kLastBlock);
  const int64_t room = totalBlocksSize - metadata.size() - 4;
  if (room >= 0 && room <= kMaxBlockLength) {
    // The new metadata and a padding block fill the old metadata exactly.
    PutBlockHeader(metadata, kPaddingType, true, room);
    metadata.append(QByteArray(qsizetype(room), '\0'));
  } else {
    PutBlockHeader(metadata, kPaddingType, true, kNewPadding);
    metadata.append(QByteArray(qsizetype(kNewPadding), '\0'));
  }
  edit.SetHead(layout.end, head + metadata);
  return true;
}
