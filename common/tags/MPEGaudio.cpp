#include "MPEGaudio.h"

#include <cmath>
#include <cstring>

#include "ID3v1.h"
#include "ID3v2.h"
#include "TagFile.h"

namespace {

// kbit/s by [MPEG-1 ? 0 : 1][layer I, II, III][index].
const int kBitRates[2][3][16] = {{{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
                                  {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
                                  {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0}},
                                 {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
                                  {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
                                  {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0}}};

int SampleRateOf(uint8_t version, uint8_t index) {
  static const int rates[3] = {44100, 48000, 32000};
  if (index > 2) return 0;
  switch (version) {
    case 3:
      return rates[index];
    case 2:
      return rates[index] / 2;
    case 0:
      return rates[index] / 4;
  }
  return 0;
}

int HeaderBitRate(const FrameData& f) {
  if (f.LayerID < 1 || f.LayerID > 3 || f.BitRateID > 15) return 0;
  return kBitRates[f.VersionID == 3 ? 0 : 1][3 - f.LayerID][f.BitRateID];
}

FrameData DecodeHeader(const unsigned char* p) {
  FrameData f;
  std::memcpy(f.Data, p, 4);
  f.VersionID = (p[1] >> 3) & 3;
  f.LayerID = (p[1] >> 1) & 3;
  f.ProtectionBit = (p[1] & 1) != 1;
  f.BitRateID = p[2] >> 4;
  f.SampleRateID = (p[2] >> 2) & 3;
  f.PaddingBit = p[2] & 2;
  f.PrivateBit = p[2] & 1;
  f.ModeID = p[3] >> 6;
  f.ModeExtensionID = (p[3] >> 4) & 3;
  f.CopyrightBit = p[3] & 8;
  f.OriginalBit = p[3] & 4;
  f.EmphasisID = p[3] & 3;
  return f;
}

int CoefficientOf(const FrameData& f) {
  if (f.LayerID == 1) return f.VersionID == 3 ? 144 : 72;
  if (f.LayerID == 2) return 144;
  return f.VersionID == 3 ? 48 : 24;
}

}  // namespace

bool TMPEGaudio::IsFrameHeader(const unsigned char* p) {
  return p[0] == 0xFF && p[1] >= 0xE0 && ((p[1] >> 3) & 3) != 1 && ((p[1] >> 1) & 3) != 0 && p[2] >= 0x10 &&
         p[2] <= 0xEF && ((p[2] >> 2) & 3) != 3 && (p[3] & 3) != 2;
}

int TMPEGaudio::FrameLength(const FrameData& frame) {
  const int rate = SampleRateOf(frame.VersionID, frame.SampleRateID);
  const int bitRate = HeaderBitRate(frame);
  if (!rate || !bitRate) return 0;
  const int padding = frame.PaddingBit ? (frame.LayerID == 3 ? 4 : 1) : 0;
  return int(int64_t(CoefficientOf(frame)) * bitRate * 1000 / rate) + padding;
}

void TMPEGaudio::ResetData() { *this = TMPEGaudio{}; }

int TMPEGaudio::Coefficient() const { return CoefficientOf(FFrame); }

bool TMPEGaudio::FindFrame(const QByteArray& data) {
  auto p = reinterpret_cast<const unsigned char*>(data.constData());
  const qsizetype n = data.size();
  for (qsizetype i = 0; i < kSearchPositions && i + 4 <= n; ++i) {
    if (!IsFrameHeader(p + i)) continue;
    FrameData f = DecodeHeader(p + i);
    const int len = FrameLength(f);
    if (len <= 0 || i + len + 4 > n || !IsFrameHeader(p + i + len)) continue;
    f.Found = true;
    f.Position = i;
    f.Size = len;
    FFrame = f;
    int side = 13;
    if (f.VersionID == 3)
      side = f.ModeID == 3 ? 21 : 36;
    else if (f.ModeID != 3)
      side = 21;
    const char* s = data.constData() + i + side;
    const qsizetype room = n - (i + side);
    if (room >= 128 && std::memcmp(s, "Xing", 4) == 0) {
      FVBR.Found = FFrame.Xing = true;
      FVBR.ID = "Xing";
      FVBR.Frames = tagio::Be32(s + 8);
      FVBR.Bytes = tagio::Be32(s + 12);
      FVBR.Scale = uint8_t(s[119]);
      FVBR.VendorID = QByteArray(s + 120, 8);
    } else if (room >= 18 && std::memcmp(s, "VBRI", 4) == 0) {
      FVBR.Found = true;
      FVBR.ID = "VBRI";
      FVBR.Bytes = tagio::Be32(s + 10);
      FVBR.Frames = tagio::Be32(s + 14);
    }
    return true;
  }
  return false;
}

bool TMPEGaudio::ReadFromSource(tagio::TSource& source) {
  ResetData();
  FFileLength = source.Size();
  TID3v2 id3;
  id3.ReadFromSource(source);
  TID3v1Fields v1;
  const bool hasV1 = ReadID3v1(source, v1);
  const int64_t start = id3.Exists() ? id3.Size() : 0;
  const int64_t end = FFileLength - (hasV1 ? 128 : 0);
  FAudioBytes = std::max<int64_t>(0, end - start);
  QByteArray data;
  const int64_t len = std::min<int64_t>(kSearchBytes, std::max<int64_t>(0, FFileLength - start));
  if (!source.ReadAt(start, len, data)) return false;
  if (!FindFrame(data) && len == kSearchBytes) {
    const int64_t middle = start + FAudioBytes / 2;
    if (source.ReadAt(middle, std::min<int64_t>(kSearchBytes, FFileLength - middle), data) && FindFrame(data))
      FFrame.Position += middle - start;
  }
  const int64_t tailLen = std::min<int64_t>(kSearchBytes, FAudioBytes);
  if (tailLen >= 4 && source.ReadAt(end - tailLen, tailLen, data)) {
    for (qsizetype i = data.size() - 4; i >= 0; --i) {
      if (std::memcmp(data.constData() + i, "LAME", 4) == 0 ||
          std::memcmp(data.constData() + i, "GOGO", 4) == 0) {
        FVendorID = data.mid(i, 8);
        break;
      }
    }
  }
  return true;
}

bool TMPEGaudio::ReadFromFile(const QString& fileName) {
  tagio::TFileSource source;
  if (!source.Open(fileName)) {
    ResetData();
    return false;
  }
  return ReadFromSource(source);
}

int TMPEGaudio::SampleRate() const {
  return FFrame.Found ? SampleRateOf(FFrame.VersionID, FFrame.SampleRateID) : 0;
}

int TMPEGaudio::BitRate() const {
  if (!FFrame.Found) return 0;
  const int rate = SampleRate();
  if (FVBR.Found && FVBR.Frames > 0 && rate > 0) {
    const double perFrame = double(FVBR.Bytes) / double(FVBR.Frames) - (FFrame.PaddingBit ? 1 : 0);
    return int(std::lround(perFrame * rate / Coefficient() / 1000.0));
  }
  return HeaderBitRate(FFrame);
}

double TMPEGaudio::Duration() const {
  if (!FFrame.Found) return 0;
  const int rate = SampleRate();
  if (FVBR.Found && FVBR.Frames > 0 && rate > 0) return double(FVBR.Frames) * Coefficient() * 8 / rate;
  const int bitRate = BitRate();
  if (bitRate <= 0) return 0;
  return double(FAudioBytes - FFrame.Position) / bitRate / 1000.0 * 8;
}

QString TMPEGaudio::ChannelMode() const {
  static const char* const modes[5] = {"Stereo", "Joint Stereo", "Dual Channel", "Mono", "Unknown"};
  return QLatin1String(modes[FFrame.Found && FFrame.ModeID < 4 ? FFrame.ModeID : 4]);
}

bool TMPEGaudio::Valid() const {
  const int bitRate = BitRate();
  return FFrame.Found && bitRate >= 8 && bitRate <= 448 && Duration() >= 0.1;
}
