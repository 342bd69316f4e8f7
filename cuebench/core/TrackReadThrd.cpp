#include "TrackReadThrd.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numeric>

#include "DecodeStream.h"

namespace snd = airvane::sound;

namespace {

// The sample of largest magnitude among n; the first wins a tie.
inline float Loudest(const float* s, int n) {
  float best = s[0];
  for (int i = 1; i < n; ++i)
    if (std::fabs(s[i]) > std::fabs(best)) best = s[i];
  return best;
}

inline int8_t Louder(int8_t a, int8_t b) { return std::abs(int(b)) > std::abs(int(a)) ? b : a; }

}  // namespace

TPeakLevels BuildPeakLevels(const std::vector<int8_t>& data) {
  TPeakLevels levels;
  const std::vector<int8_t>* below = &data;
  while (below->size() > std::size_t(PeakLevelFactor)) {
    std::vector<int8_t> level((below->size() + PeakLevelFactor - 1) / PeakLevelFactor);
    for (std::size_t i = 0; i < level.size(); ++i) {
      int8_t v = 0;
      const std::size_t end = std::min(below->size(), (i + 1) * PeakLevelFactor);
      for (std::size_t j = i * PeakLevelFactor; j < end; ++j) v = Louder(v, (*below)[j]);
      level[i] = v;
    }
    levels.push_back(std::move(level));
    below = &levels.back();
  }
  return levels;
}

TPeakReducer::TPeakReducer(int channels)
    : FChannels(std::max(channels, 1)), FGroup(std::lcm(4, std::max(channels, 1))) {
  FPending.reserve(std::size_t(FGroup));
}

void TPeakReducer::Reserve(int64_t floats) {
  if (floats > 0) FData.reserve(std::size_t(floats / 4 + 1));
}

void TPeakReducer::Group(const float* g) {
  for (int k = 0; k < FGroup / 4; ++k) {
    const int frame = 4 * k / FChannels;
    FData.push_back(PeakValue(Loudest(g + frame * FChannels, FChannels)));
  }
}

void TPeakReducer::Feed(std::span<const float> samples) {
  if (samples.empty()) return;
  FFloats += int64_t(samples.size());
  // Eight independent lanes, so the compiler can keep them in vector registers.
  constexpr std::size_t Lanes = 8;
  float sum[Lanes] = {}, peak[Lanes] = {};
  const std::size_t bulk = samples.size() / Lanes * Lanes;
  const float* x = samples.data();
  for (std::size_t i = 0; i < bulk; i += Lanes)
    for (std::size_t k = 0; k < Lanes; ++k) {
      const float a = std::fabs(x[i + k]);
      sum[k] += a;
      peak[k] = peak[k] > a ? peak[k] : a;
    }
  double total = 0;
  float top = FMax;
  for (std::size_t k = 0; k < Lanes; ++k) {
    total += sum[k];
    top = std::max(top, peak[k]);
  }
  for (std::size_t i = bulk; i < samples.size(); ++i) {
    const float a = std::fabs(x[i]);
    total += a;
    top = std::max(top, a);
  }
  FSum += total;
  FMax = top;

  std::size_t i = 0;
  if (!FPending.empty()) {
    while (i < samples.size() && int(FPending.size()) < FGroup) FPending.push_back(samples[i++]);
    if (int(FPending.size()) < FGroup) return;
    Group(FPending.data());
    FPending.clear();
  }
  const std::size_t whole = (samples.size() - i) / std::size_t(FGroup) * std::size_t(FGroup);
  const float* s = samples.data() + i;
  if (FChannels <= 2) {
    const std::size_t at = FData.size();
    FData.resize(at + whole / 4);
    int8_t* out = FData.data() + at;
    if (FChannels == 1)
      for (std::size_t j = 0; j < whole; j += 4) *out++ = PeakValue(s[j]);
    else
      for (std::size_t j = 0; j < whole; j += 4)
        *out++ = PeakValue(std::fabs(s[j + 1]) > std::fabs(s[j]) ? s[j + 1] : s[j]);
  } else {
    for (std::size_t j = 0; j < whole; j += std::size_t(FGroup)) Group(s + j);
  }
  FPending.assign(s + whole, samples.data() + samples.size());
}

// The floats of an unfinished group: a value for every complete four of them.
void TPeakReducer::Tail() {
  const int n = int(FPending.size());
  for (int k = 0; 4 * k + 3 < n; ++k) {
    const int frame = 4 * k / FChannels;
    const int count = std::min(FChannels, n - frame * FChannels);
    FData.push_back(PeakValue(Loudest(FPending.data() + frame * FChannels, count)));
  }
  FPending.clear();
}

TWaveData TPeakReducer::Finish(int32_t bytesInSecond) {
  Tail();
  TWaveData d;
  // Not shrunk to fit: that would copy the whole data once more at its peak.
  d.FileData = std::move(FData);
  d.Levels = BuildPeakLevels(d.FileData);
  d.MaxFD = FMax > 0 ? FMax : 1.0f;
  d.AvgFD = FFloats > 0 ? float(FSum / double(FFloats)) : 1.0f;
  d.FileLen = FFloats > 0 ? FFloats * 4 : 1;
  d.BytesInSecond = bytesInSecond;
  FFloats = 0;
  FSum = 0;
  FMax = 0;
  return d;
}

std::optional<TWaveData> ReadWaveform(const QString& fileName, const std::atomic<bool>& terminate) {
  const TStreamHolder stream(OpenDecodeStream(fileName, snd::StreamDecode));
  snd::TChannelInfo info;
  if (!stream.Get() || !snd::ChannelGetInfo(stream.Get(), info) || info.channels <= 0) {
    if (terminate) return std::nullopt;
    return TPeakReducer(1).Finish(0);
  }
  TPeakReducer reducer(info.channels);
  // The reported length is only an estimate without a pre-scan; it sizes the
  // result once, the values themselves follow what is decoded.
  const int64_t estimate = snd::ChannelGetLength(stream.Get());
  if (estimate > 0) reducer.Reserve(estimate / 4 + estimate / 200);
  // Whole frames and whole fours of floats per block, about 100 000 floats.
  const int group = std::lcm(4, info.channels);
  std::vector<float> block(std::size_t(std::max(100000 / group, 1) * group));
  while (!terminate.load(std::memory_order_relaxed)) {
    const int n = snd::ChannelGetData(stream.Get(), block.data(), int(block.size() * 4));
    if (n <= 0) break;
    reducer.Feed(std::span<const float>(block.data(), std::size_t(n / 4)));
  }
  if (terminate) return std::nullopt;
  const int64_t bytesInSecond = snd::ChannelSeconds2Bytes(stream.Get(), 1.0);
  return reducer.Finish(int32_t(std::clamp<int64_t>(bytesInSecond, 0, INT32_MAX)));
}
