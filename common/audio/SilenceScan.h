#pragma once
// Leading and trailing silence of a decoded stream of 32-bit float samples.
// The scan reads the head block by block until the sound rises above the
// threshold and the tail backwards from the end, so a track is never decoded
// whole unless it is silent.
#include <cstdint>

#include "AudioTypes.h"

// A decode-only float stream positioned in bytes.
class TSilenceSource {
 public:
  virtual ~TSilenceSource() = default;
  // Decoded length in bytes; negative when unknown.
  virtual int64_t LengthBytes() = 0;
  // False once the stream has delivered its last sample.
  virtual bool IsActive() = 0;
  // Reads up to maxBytes of samples; the number of bytes read, negative on error.
  virtual int64_t Read(float* buffer, int64_t maxBytes) = 0;
  virtual bool Seek(int64_t bytePos) = 0;
  virtual double BytesToSeconds(int64_t bytes) = 0;
};

struct TSilenceScanOptions {
  int headBlockFloats = 16384;            // block of the leading scan
  double threshold = 0.0177827941;        // leading silence: |sample| <= threshold
  double thresholdEnd = 0.0070794578438;  // trailing silence: |sample| <= thresholdEnd
};

inline constexpr int SilenceTailBlockFloats = 65536;

// Fills st from the source, in 64-bit byte positions.
void ScanSilence(TSilenceSource& source, const TSilenceScanOptions& options, TSilenceData& st);
