#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "SilenceScan.h"

namespace {

// An in-memory float stream, 48 kHz stereo, that can fail seeks or reads.
class TVectorSource : public TSilenceSource {
 public:
  explicit TVectorSource(std::vector<float> samples) : FSamples(std::move(samples)) {}
  bool failSeek = false;
  bool failTailRead = false;
  int reads = 0;
  int64_t bytesRead = 0;

  int64_t LengthBytes() override { return int64_t(FSamples.size()) * 4; }
  bool IsActive() override { return FPos < FSamples.size(); }
  int64_t Read(float* buffer, int64_t maxBytes) override {
    ++reads;
    if (failTailRead && FSeeked) return -1;
    const size_t n = std::min(size_t(maxBytes / 4), FSamples.size() - FPos);
    std::memcpy(buffer, FSamples.data() + FPos, n * 4);
    FPos += n;
    bytesRead += int64_t(n) * 4;
    return int64_t(n) * 4;
  }
  bool Seek(int64_t bytePos) override {
    FSeeked = true;
    if (failSeek || bytePos < 0 || size_t(bytePos / 4) > FSamples.size()) return false;
    FPos = size_t(bytePos / 4);
    return true;
  }
  double BytesToSeconds(int64_t bytes) override { return double(bytes) / (48000 * 2 * 4); }

 private:
  std::vector<float> FSamples;
  size_t FPos = 0;
  bool FSeeked = false;
};

std::vector<float> Signal(size_t quietHead, size_t loud, size_t quietTail, float level = 0.5f) {
  std::vector<float> s(quietHead + loud + quietTail, 0.0f);
  std::fill(s.begin() + long(quietHead), s.begin() + long(quietHead + loud), level);
  return s;
}

TSilenceData Scan(TVectorSource& source, int headBlock = 16384, double threshold = 0.02,
                  double thresholdEnd = 0.01) {
  TSilenceData st;
  ScanSilence(source, TSilenceScanOptions{headBlock, threshold, thresholdEnd}, st);
  return st;
}

}  // namespace

TEST(SilenceScan, SharpOnsetStopsOneSampleBeforeTheSound) {
  struct TCase {
    size_t head, loud, tail;
    int block;
    uint32_t startBytes, endBytes;
  };
  const TCase cases[] = {
      {1000, 5000, 700, 16384, 4 * 999, 4 * 700},
      {0, 5000, 0, 16384, 0, 0},                            // loud from the first to the last sample
      {40000, 5000, 200000, 16384, 4 * 39999, 4 * 200000},  // several blocks at both ends
      // An onset on a block's first sample cannot step back into the block before.
      {16384, 100, 10, 16384, 4 * 16384, 40},
      {16385, 100, 10, 16384, 4 * 16384, 40},
      {16384, 100, 10, 32768, 4 * 16383, 40},
      // Trailing silence of exactly one tail block.
      {10, 100, 65536, 16384, 4 * 9, 4 * 65536},
  };
  for (const TCase& c : cases) {
    TVectorSource source(Signal(c.head, c.loud, c.tail));
    const TSilenceData st = Scan(source, c.block);
    SCOPED_TRACE(testing::Message() << c.head << "/" << c.loud << "/" << c.tail << " block " << c.block);
    EXPECT_EQ(st.start_bytes, c.startBytes);
    EXPECT_EQ(st.end_bytes, c.endBytes);
    EXPECT_EQ(st.length_bytes, uint32_t(4 * (c.head + c.loud + c.tail)));
    EXPECT_FLOAT_EQ(st.start_sec, float(c.startBytes / 384000.0));
    EXPECT_FLOAT_EQ(st.end_sec, float(c.endBytes / 384000.0));
  }
}

TEST(SilenceScan, FadeInIsPulledBackToAQuarterOfTheThreshold) {
  // A ramp of 1e-5 per sample after 2000 zeros: above 0.020005 from sample 2001 of
  // the ramp on, and above a quarter of it from sample 501 on, so the scan stops on
  // ramp sample 500, the last one at or below a quarter.
  std::vector<float> s(2000, 0.0f);
  for (int i = 0; i < 4000; ++i) s.push_back(float(i) * 1e-5f);
  s.resize(s.size() + 100, 0.3f);
  TVectorSource source(s);
  const TSilenceData st = Scan(source, 16384, 0.020005);
  EXPECT_EQ(st.start_bytes, uint32_t(4 * (2000 + 500)));
  EXPECT_EQ(st.end_bytes, 0u);
}

TEST(SilenceScan, TrailingFadeBelowTheEndThresholdCounts) {
  // Tail ramp from 0.3 down to 0: the samples at or below 0.01005 are silence.
  std::vector<float> s(100, 0.3f);
  for (int i = 3000; i >= 0; --i) s.push_back(float(i) * 1e-4f);
  TVectorSource source(s);
  const TSilenceData st = Scan(source, 16384, 0.02, 0.01005);
  EXPECT_EQ(st.end_bytes, uint32_t(4 * 101));  // i = 100 .. 0
}

TEST(SilenceScan, SilentStreamIsAllLeadIn) {
  TVectorSource source(std::vector<float>(300000, 0.001f));
  const TSilenceData st = Scan(source);
  EXPECT_EQ(st.start_bytes, 1200000u);
  EXPECT_EQ(st.end_bytes, 0u);
  EXPECT_EQ(st.length_bytes, 1200000u);
  EXPECT_FLOAT_EQ(st.start_sec, 1200000 / 384000.0f);
}

TEST(SilenceScan, OnlyHeadAndTailAreDecoded) {
  TVectorSource source(Signal(1000, 2000000, 1000));
  Scan(source);
  EXPECT_LT(source.bytesRead, int64_t(4) * (16384 + 65536) + 1);
}

TEST(SilenceScan, TailErrorsEndTheSearchWithoutTrailingSilence) {
  TVectorSource readFails(Signal(1000, 100000, 70000));
  readFails.failTailRead = true;
  TSilenceData st = Scan(readFails);
  EXPECT_EQ(st.start_bytes, 4u * 999);
  EXPECT_EQ(st.end_bytes, 0u);

  // A failed seek keeps reading where the decoder stands (here right after the
  // head block, which is loud), so the result lies beyond the known length and
  // the length grows to it.
  TVectorSource seekFails(Signal(1000, 100000, 70000));
  seekFails.failSeek = true;
  st = Scan(seekFails);
  EXPECT_EQ(st.end_bytes, 0u);
  EXPECT_EQ(st.length_bytes, uint32_t(4 * 171000 + 4 * 65536));
}

// A stream far past 4 GiB of float bytes (four hours at 48 kHz stereo): the
// tone ends 30 s before the end, and every value keeps its full 64 bits.
namespace {

class TLongSource : public TSilenceSource {
 public:
  static constexpr int64_t Frames = int64_t(4) * 3600 * 48000;
  static constexpr int64_t LoudUntil = Frames - int64_t(30) * 48000;  // frames
  int64_t LengthBytes() override { return Frames * 8; }
  bool IsActive() override { return FPos < Frames * 2; }
  int64_t Read(float* buffer, int64_t maxBytes) override {
    const int64_t n = std::min(maxBytes / 4, Frames * 2 - FPos);
    for (int64_t i = 0; i < n; ++i) buffer[i] = FPos + i >= 2000 && FPos + i < LoudUntil * 2 ? 0.5f : 0.0f;
    FPos += n;
    return n * 4;
  }
  bool Seek(int64_t bytePos) override {
    FPos = bytePos / 4;
    return bytePos >= 0 && bytePos <= Frames * 8;
  }
  double BytesToSeconds(int64_t bytes) override { return double(bytes) / (48000 * 2 * 4); }

 private:
  int64_t FPos = 0;
};

}  // namespace

TEST(SilenceScan, FourHoursKeepTheirLength) {
  TLongSource source;
  TSilenceData st;
  ScanSilence(source, TSilenceScanOptions{16384, 0.02, 0.01}, st);
  EXPECT_EQ(st.start_bytes, 4 * 2000 - 4);  // back to the last quiet sample before the step
  EXPECT_EQ(st.length_bytes, TLongSource::Frames * 8);
  EXPECT_EQ(st.end_bytes, int64_t(30) * 48000 * 8);
  EXPECT_FLOAT_EQ(st.end_sec, 30.0f);
  // Where a cue-out would go: the end of the tone, not hours before it.
  EXPECT_NEAR(double(st.length_bytes - st.end_bytes) / (48000 * 8), 4 * 3600.0 - 30, 1e-6);
}
