#include "WAVfile.h"

#include <cstring>

#include "TagFile.h"

void TWAVfile::ResetData() { *this = TWAVfile{}; }

bool TWAVfile::ReadFromSource(tagio::TSource& source) {
  ResetData();
  FFileSize = source.Size();
  char h[40];
  if (FFileSize < 40 || !source.ReadAt(0, 40, h)) return false;
  const uint32_t fmtLen = tagio::Le32(h + 16);
  FFormatID = tagio::Le16(h + 20);
  FChannelNumber = tagio::Le16(h + 22);
  FSampleRate = tagio::Le32(h + 24);
  FBytesPerSecond = tagio::Le32(h + 28);
  FBlockAlign = tagio::Le16(h + 32);
  FBitsPerSample = tagio::Le16(h + 34);
  const bool dataFollows = std::memcmp(h + 36, "data", 4) == 0;
  if (!dataFollows) {
    char count[4];
    if (source.ReadAt(int64_t(fmtLen) + 28, 4, count)) FSampleNumber = tagio::Le32(count);
  }
  FHeaderSize = dataFollows ? 44 : std::min<int64_t>(int64_t(fmtLen) + 40, FFileSize);
  FValid = std::memcmp(h, "RIFF", 4) == 0 && std::memcmp(h + 8, "WAVE", 4) == 0 &&
           std::memcmp(h + 12, "fmt ", 4) == 0 && (FChannelNumber == 1 || FChannelNumber == 2);
  return FValid;
}

bool TWAVfile::ReadFromFile(const QString& fileName) {
  tagio::TFileSource source;
  if (!source.Open(fileName)) {
    ResetData();
    return false;
  }
  return ReadFromSource(source);
}

double TWAVfile::Duration() const {
  if (!FValid) return 0;
  if (FSampleNumber > 0 && FSampleRate > 0) return double(FSampleNumber) / FSampleRate;
  if (FBytesPerSecond == 0) return 0;
  return double(FFileSize - FHeaderSize) / FBytesPerSecond;
}

QString TWAVfile::ChannelMode() const {
  switch (FChannelNumber) {
    case 1:
      return QStringLiteral("Mono");
    case 2:
      return QStringLiteral("Stereo");
  }
  return QStringLiteral("Unknown");
}

QString TWAVfile::Format() const {
  switch (FFormatID) {
    case 1:
      return QStringLiteral("Windows PCM");
    case 2:
      return QStringLiteral("Microsoft ADPCM");
    case 6:
      return QStringLiteral("A-LAW");
    case 7:
      return QStringLiteral("MU-LAW");
    case 17:
      return QStringLiteral("DVI/IMA ADPCM");
    case 85:
      return QStringLiteral("MPEG Layer III");
  }
  return {};
}
