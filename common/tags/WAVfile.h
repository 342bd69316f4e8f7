#pragma once
// The technical values of a RIFF WAVE file from its "fmt " chunk.
#include <QString>
#include <cstdint>

namespace tagio {
class TSource;
}

class TWAVfile {
 public:
  bool ReadFromFile(const QString& fileName);
  bool ReadFromSource(tagio::TSource& source);
  void ResetData();

  bool Valid() const { return FValid; }
  uint16_t FormatID() const { return FFormatID; }
  uint16_t ChannelNumber() const { return FChannelNumber; }
  uint32_t SampleRate() const { return FSampleRate; }
  uint32_t BytesPerSecond() const { return FBytesPerSecond; }
  uint16_t BlockAlign() const { return FBlockAlign; }
  uint16_t BitsPerSample() const { return FBitsPerSample; }
  uint32_t SampleNumber() const { return FSampleNumber; }
  int64_t HeaderSize() const { return FHeaderSize; }
  int64_t FileSize() const { return FFileSize; }
  double Duration() const;  // seconds
  QString ChannelMode() const;
  QString Format() const;

 private:
  bool FValid = false;
  uint16_t FFormatID = 0;
  uint16_t FChannelNumber = 0;
  uint32_t FSampleRate = 0;
  uint32_t FBytesPerSecond = 0;
  uint16_t FBlockAlign = 0;
  uint16_t FBitsPerSample = 0;
  uint32_t FSampleNumber = 0;
  int64_t FHeaderSize = 0;
  int64_t FFileSize = 0;
};
