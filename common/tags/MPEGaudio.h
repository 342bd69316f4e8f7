#pragma once
// The technical values of an MPEG-1/2/2.5 audio stream (also TTA files behind
// their ID3 tags): the first frame header and a Xing or VBRI header.
#include <QByteArray>
#include <QString>
#include <cstdint>

namespace tagio {
class TSource;
}

struct VBRData {
  bool Found = false;
  QByteArray ID;  // "Xing" or "VBRI"
  int64_t Frames = 0;
  int64_t Bytes = 0;
  uint8_t Scale = 0;
  QByteArray VendorID;
};

struct FrameData {
  bool Found = false;
  int64_t Position = 0;  // from the end of the ID3v2 tag
  int Size = 0;
  bool Xing = false;
  uint8_t Data[4] = {};
  uint8_t VersionID = 0;  // 0 MPEG 2.5, 2 MPEG 2, 3 MPEG 1
  uint8_t LayerID = 0;    // 1 layer III, 2 layer II, 3 layer I
  bool ProtectionBit = false;
  uint8_t BitRateID = 0;
  uint8_t SampleRateID = 0;
  bool PaddingBit = false;
  bool PrivateBit = false;
  uint8_t ModeID = 4;  // 0 stereo, 1 joint stereo, 2 dual channel, 3 mono, 4 unknown
  uint8_t ModeExtensionID = 0;
  bool CopyrightBit = false;
  bool OriginalBit = false;
  uint8_t EmphasisID = 0;
};

class TMPEGaudio {
 public:
  static constexpr int kSearchBytes = 3458;
  static constexpr int kSearchPositions = 1730;

  bool ReadFromFile(const QString& fileName);
  bool ReadFromSource(tagio::TSource& source);
  void ResetData();

  // A four-byte frame header as the search accepts it.
  static bool IsFrameHeader(const unsigned char* p);
  // Frame length in bytes of a valid header.
  static int FrameLength(const FrameData& frame);

  const FrameData& Frame() const { return FFrame; }
  const VBRData& VBR() const { return FVBR; }
  const QByteArray& VendorID() const { return FVendorID; }
  int64_t FileLength() const { return FFileLength; }
  int BitRate() const;  // kbit/s
  int SampleRate() const;
  double Duration() const;  // seconds
  QString ChannelMode() const;
  bool Valid() const;

 private:
  bool FindFrame(const QByteArray& data);
  int Coefficient() const;

  int64_t FFileLength = 0;
  int64_t FAudioBytes = 0;
  QByteArray FVendorID;
  VBRData FVBR;
  FrameData FFrame;
};
