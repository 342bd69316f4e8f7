#pragma once
// The waveform data of a file: one peak value per four decoded floats, the
// file's mean and largest absolute sample, its decoded length and its bytes
// per second. Reduced while decoding, so memory stays at the values drawn.
#include <QString>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// Summaries of the peak data for drawing long ranges: level k holds, for each
// block of 8^(k+1) values, the value of largest magnitude (with its sign).
// About a seventh of the data's size.
inline constexpr int PeakLevelFactor = 8;
using TPeakLevels = std::vector<std::vector<int8_t>>;
TPeakLevels BuildPeakLevels(const std::vector<int8_t>& data);

// What the waveform view draws and converts with. Byte values count bytes of
// the decoded 32-bit float stream, all channels interleaved.
struct TWaveData {
  std::vector<int8_t> FileData;  // value j stands for the floats 4j .. 4j+3
  TPeakLevels Levels;            // of FileData
  float MaxFD = 1;               // largest absolute sample; 1 when the file is silent or empty
  float AvgFD = 1;               // mean absolute sample; 1 when nothing was decoded
  int64_t FileLen = 1;           // bytes decoded; 1 when nothing was decoded
  int32_t BytesInSecond = 0;     // 4 x channels x sample rate; 0 when the file could not be opened
};

// One sample as a peak value: round(x x 127) to the nearest, ties to even,
// held at full scale (+-127) rather than wrapping into the other sign.
inline int8_t PeakValue(float x) {
  const float v = x * 127.0f;
  if (v >= 127.0f) return 127;
  if (v <= -127.0f) return -127;
  if (!(v == v)) return 0;  // not a number
  return int8_t(std::lrintf(v));
}

// Turns a stream of interleaved floats, fed in blocks of any size, into TWaveData.
// Value j is the sample of largest magnitude in the frame that holds float 4j
// (a stereo file shows the louder of its two channels, a mono file every fourth sample).
class TPeakReducer {
 public:
  explicit TPeakReducer(int channels);
  void Reserve(int64_t floats);
  void Feed(std::span<const float> samples);
  TWaveData Finish(int32_t bytesInSecond);

 private:
  void Group(const float* g);
  void Tail();

  int FChannels;
  int FGroup;  // floats per whole group: a multiple of both 4 and the channel count
  std::vector<float> FPending;
  std::vector<int8_t> FData;
  int64_t FFloats = 0;
  double FSum = 0;
  float FMax = 0;
};

// Decodes the file and reduces it. Checks terminate after every block and
// gives nothing once it is set. A file that cannot be decoded gives empty data
// with FileLen 1 and BytesInSecond 0.
std::optional<TWaveData> ReadWaveform(const QString& fileName, const std::atomic<bool>& terminate);
