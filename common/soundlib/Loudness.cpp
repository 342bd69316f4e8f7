#include "Loudness.h"

#include <algorithm>
#include <cstring>
#include <cmath>
#include <numbers>

#include "SoundLib.h"

namespace airvane::sound {

namespace {

constexpr double AbsoluteGate = -70.0;          // LUFS
constexpr double IntegratedRelativeGate = -10.0;  // LU below the abs-gated mean
constexpr double RangeRelativeGate = -20.0;       // LU below the abs-gated short-term mean
constexpr int TapsPerPhase = 16;
constexpr std::int64_t ChunkFrames = 4096;

double EnergyToLoudness(double energy) { return -0.691 + 10.0 * std::log10(energy); }

std::optional<double> ToDecibels(double linear) {
  if (linear <= 0) return std::nullopt;
  return 20.0 * std::log10(linear);
}

// Mean energy of the windows of `width` consecutive 100 ms values ending at
// every 100 ms, so windows overlap by all but one step.
std::vector<double> SlidingMeans(const std::vector<double>& steps, size_t width) {
  std::vector<double> out;
  if (steps.size() < width) return out;
  out.reserve(steps.size() - width + 1);
  double sum = 0;
  for (size_t i = 0; i < steps.size(); ++i) {
    sum += steps[i];
    if (i >= width) sum -= steps[i - width];
    // The running sum drifts by rounding; recompute it now and then.
    if (i % 4096 == 4095) {
      sum = 0;
      for (size_t k = i + 1 - std::min(width, i + 1); k <= i; ++k) sum += steps[k];
    }
    if (i + 1 >= width) out.push_back(std::max(0.0, sum) / double(width));
  }
  return out;
}

// Kaiser-windowed sinc interpolator for `factor` x oversampling, split into
// its phases 1..factor-1 (phase 0 is the input sample itself). Each phase is
// stored reversed, so that output m of phase k is the dot product of its taps
// with input samples m-TapsPerPhase+1 .. m.
std::vector<float> DesignInterpolator(int factor, double& gain) {
  const int n = factor * TapsPerPhase;
  const double centre = n / 2.0;
  const double beta = 7.0;
  auto besselI0 = [](double x) {
    double sum = 1, term = 1;
    for (int k = 1; k < 30; ++k) {
      term *= (x / (2 * k)) * (x / (2 * k));
      sum += term;
    }
    return sum;
  };
  std::vector<float> taps;
  gain = 1;
  for (int phase = 1; phase < factor; ++phase) {
    std::vector<double> p(TapsPerPhase);
    double sum = 0;
    for (int t = 0; t < TapsPerPhase; ++t) {
      const double x = (t * factor + phase - centre) / factor;  // in input samples
      const double sinc = x == 0 ? 1.0 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x);
      const double r = (t * factor + phase - centre) / centre;
      const double window = std::abs(r) >= 1 ? 0.0 : besselI0(beta * std::sqrt(1 - r * r)) / besselI0(beta);
      p[t] = sinc * window;
      sum += p[t];
    }
    double absSum = 0;
    for (int t = TapsPerPhase - 1; t >= 0; --t) {
      const double v = p[t] / sum;  // unity gain at DC for every phase
      absSum += std::abs(v);
      taps.push_back(float(v));
    }
    gain = std::max(gain, absSum);
  }
  return taps;
}

// Four floats in one SSE/NEON register; GCC and clang both compile the plain
// arithmetic on it to vector instructions without any target flag.
using TFloat4 = float __attribute__((vector_size(16)));

inline TFloat4 LoadFloat4(const float* p) {
  TFloat4 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// The largest square of y[m] = sum over t of taps[t] * x[m + t], for m in [0, frames).
float LargestSquareOfPhase(const float* x, const float* taps, int tapCount, std::int64_t frames) {
  float best = 0;
  std::int64_t m = 0;
  for (; m + 8 <= frames; m += 8) {
    TFloat4 a = {0, 0, 0, 0}, b = {0, 0, 0, 0};
    for (int t = 0; t < tapCount; ++t) {
      const float h = taps[t];
      const TFloat4 hv = {h, h, h, h};
      a += hv * LoadFloat4(x + m + t);
      b += hv * LoadFloat4(x + m + 4 + t);
    }
    a *= a;
    b *= b;
    for (int k = 0; k < 4; ++k) best = std::max({best, a[k], b[k]});
  }
  for (; m < frames; ++m) {
    float y = 0;
    for (int t = 0; t < tapCount; ++t) y += taps[t] * x[m + t];
    best = std::max(best, y * y);
  }
  return best;
}

// One step of the two K-weighting biquads; the squared output is returned.
inline double KStep(TKFilterState& k, const TBiquad& f, const TBiquad& g, double x) {
  const double y = f.b0 * x + k.s1;
  k.s1 = f.b1 * x - f.a1 * y + k.s2;
  k.s2 = f.b2 * x - f.a2 * y;
  const double z = g.b0 * y + k.h1;
  k.h1 = g.b1 * y - g.a1 * z + k.h2;
  k.h2 = g.b2 * y - g.a2 * z;
  return z * z;
}

// Denormal states after long silence slow everything down; they are inaudible.
void KFlush(TKFilterState& k) {
  for (double* v : {&k.s1, &k.s2, &k.h1, &k.h2})
    if (std::abs(*v) < 1e-30) *v = 0;
}

}  // namespace

TBiquad KWeightingShelf(int sampleRate) {
  // High-frequency shelf of +4 dB modelling the head, from its analogue prototype.
  const double f0 = 1681.974450955533, gainDb = 3.999843853973347, q = 0.7071752369554196;
  const double k = std::tan(std::numbers::pi * f0 / sampleRate);
  const double vh = std::pow(10.0, gainDb / 20.0);
  const double vb = std::pow(vh, 0.4996667741545416);
  const double a0 = 1.0 + k / q + k * k;
  return {(vh + vb * k / q + k * k) / a0, 2.0 * (k * k - vh) / a0, (vh - vb * k / q + k * k) / a0,
          2.0 * (k * k - 1.0) / a0, (1.0 - k / q + k * k) / a0};
}

TBiquad KWeightingHighPass(int sampleRate) {
  // The revised low-frequency B-curve: a second-order high-pass near 38 Hz.
  const double f0 = 38.13547087602444, q = 0.5003270373238773;
  const double k = std::tan(std::numbers::pi * f0 / sampleRate);
  const double a0 = 1.0 + k / q + k * k;
  return {1.0, -2.0, 1.0, 2.0 * (k * k - 1.0) / a0, (1.0 - k / q + k * k) / a0};
}

std::vector<double> LoudnessChannelWeights(int channels) {
  std::vector<double> weights(size_t(std::max(channels, 0)), 1.0);
  if (channels == 6) {
    weights[3] = 0.0;
    weights[4] = weights[5] = 1.41;
  } else if (channels == 8) {
    weights[3] = 0.0;
  }
  return weights;
}

TLoudnessMeter::TLoudnessMeter(int sampleRate, int channels, bool truePeak)
    : FRate(std::max(sampleRate, 1)),
      FChannels(std::max(channels, 1)),
      FTruePeak(truePeak),
      FShelf(KWeightingShelf(FRate)),
      FHighPass(KWeightingHighPass(FRate)),
      FWeights(LoudnessChannelWeights(FChannels)),
      FState(size_t(FChannels)),
      FSubBlockFrames(std::max<std::int64_t>(1, std::llround(FRate / 10.0))),
      FSubBlockSum(size_t(FChannels), 0.0) {
  FOversample = FRate < 96000 ? 4 : FRate < 192000 ? 2 : 1;
  if (FTruePeak && FOversample > 1) {
    FPhaseTaps = DesignInterpolator(FOversample, FInterpolationGain);
    FTaps = TapsPerPhase;
    for (auto& state : FState) state.history.assign(size_t(FTaps - 1), 0.0f);
  }
}

void TLoudnessMeter::FinishSubBlock() {
  double energy = 0;
  for (int c = 0; c < FChannels; ++c) {
    energy += FWeights[size_t(c)] * FSubBlockSum[size_t(c)] / double(FSubBlockFrames);
    FSubBlockSum[size_t(c)] = 0;
  }
  FSubBlocks.push_back(energy);
  FSubBlockFill = 0;
}

void TLoudnessMeter::TruePeakOfBlock(std::span<const float> interleaved, std::int64_t frames) {
  const size_t keep = size_t(FTaps - 1);
  std::vector<float> ext(keep + size_t(frames), 0.0f);
  const int phases = FOversample - 1;
  for (int c = 0; c < FChannels; ++c) {
    auto& history = FState[size_t(c)].history;
    std::copy(history.begin(), history.end(), ext.begin());
    for (std::int64_t i = 0; i < frames; ++i) ext[keep + size_t(i)] = interleaved[size_t(i * FChannels + c)];
    // No interpolated value can exceed the largest input magnitude under the
    // filter times the interpolator's gain, so a stretch that cannot raise the
    // true peak is not interpolated. Stretches are short, so a loud block
    // still skips its quieter parts.
    constexpr std::int64_t Stretch = 64;
    for (std::int64_t from = 0; from < frames; from += Stretch) {
      const std::int64_t count = std::min(Stretch, frames - from);
      float localMax = 0;
      for (std::int64_t i = from; i < from + count + std::int64_t(keep); ++i)
        localMax = std::max(localMax, std::abs(ext[size_t(i)]));
      if (double(localMax) * FInterpolationGain <= FTruePeakValue) continue;
      for (int phase = 0; phase < phases; ++phase) {
        const float* taps = FPhaseTaps.data() + size_t(phase) * size_t(FTaps);
        const float square = LargestSquareOfPhase(ext.data() + from, taps, FTaps, count);
        FTruePeakValue = std::max(FTruePeakValue, std::sqrt(double(square)));
      }
    }
    std::copy(ext.end() - std::ptrdiff_t(keep), ext.end(), history.begin());
  }
}

void TLoudnessMeter::Feed(std::span<const float> interleaved) {
  const std::int64_t frames = std::int64_t(interleaved.size()) / FChannels;
  std::int64_t done = 0;
  while (done < frames) {
    const std::int64_t n = std::min({frames - done, FSubBlockFrames - FSubBlockFill, ChunkFrames});
    const auto block = interleaved.subspan(size_t(done * FChannels), size_t(n * FChannels));
    float blockMax = 0;
    for (float v : block) blockMax = std::max(blockMax, std::abs(v));
    FSamplePeak = std::max(FSamplePeak, double(blockMax));
    if (FTaps > 0) TruePeakOfBlock(block, n);
    if (FChannels == 2) {
      // Both channels in one pass: their filter chains are independent, so the
      // processor overlaps them.
      TKFilterState left = FState[0].k, right = FState[1].k;
      double sumLeft = 0, sumRight = 0;
      for (std::int64_t i = 0; i < n; ++i) {
        sumLeft += KStep(left, FShelf, FHighPass, block[size_t(2 * i)]);
        sumRight += KStep(right, FShelf, FHighPass, block[size_t(2 * i + 1)]);
      }
      KFlush(left), KFlush(right);
      FState[0].k = left, FState[1].k = right;
      FSubBlockSum[0] += sumLeft;
      FSubBlockSum[1] += sumRight;
    } else {
      for (int c = 0; c < FChannels; ++c) {
        TKFilterState k = FState[size_t(c)].k;
        double sum = 0;
        for (std::int64_t i = 0; i < n; ++i) sum += KStep(k, FShelf, FHighPass, block[size_t(i * FChannels + c)]);
        KFlush(k);
        FState[size_t(c)].k = k;
        FSubBlockSum[size_t(c)] += sum;
      }
    }
    FSubBlockFill += n;
    done += n;
    if (FSubBlockFill == FSubBlockFrames) FinishSubBlock();
  }
}

TLoudness TLoudnessMeter::Result() const {
  TLoudness result;
  // Gated integrated loudness over 400 ms blocks stepped by 100 ms.
  const std::vector<double> blocks = SlidingMeans(FSubBlocks, 4);
  double sum = 0;
  size_t count = 0;
  for (double z : blocks)
    if (z > 0 && EnergyToLoudness(z) > AbsoluteGate) sum += z, ++count;
  if (count > 0) {
    const double relative = EnergyToLoudness(sum / double(count)) + IntegratedRelativeGate;
    double gatedSum = 0;
    size_t gatedCount = 0;
    for (double z : blocks) {
      if (z <= 0) continue;
      const double l = EnergyToLoudness(z);
      if (l > AbsoluteGate && l > relative) gatedSum += z, ++gatedCount;
    }
    if (gatedCount > 0) result.integrated = EnergyToLoudness(gatedSum / double(gatedCount));
  }

  // Loudness range over 3 s short-term windows stepped by 100 ms.
  const std::vector<double> shortTerm = SlidingMeans(FSubBlocks, 30);
  std::vector<double> levels;
  double stSum = 0;
  for (double z : shortTerm)
    if (z > 0 && EnergyToLoudness(z) > AbsoluteGate) levels.push_back(EnergyToLoudness(z)), stSum += z;
  if (!levels.empty()) {
    const double relative = EnergyToLoudness(stSum / double(levels.size())) + RangeRelativeGate;
    std::erase_if(levels, [&](double l) { return l <= relative; });
    if (!levels.empty()) {
      std::sort(levels.begin(), levels.end());
      auto percentile = [&](double p) {
        return levels[size_t(std::llround(p * double(levels.size() - 1)))];
      };
      result.range = percentile(0.95) - percentile(0.10);
    }
  }

  result.samplePeak = ToDecibels(FSamplePeak);
  if (FTruePeak) result.truePeak = ToDecibels(std::max(FSamplePeak, FTruePeakValue));
  return result;
}

bool MeasureFileLoudness(const QString& path, TLoudness& result, const std::atomic<bool>* cancel) {
  const THandle stream = StreamCreateFile(path, StreamDecode);
  if (!stream) return false;
  TChannelInfo info;
  if (!ChannelGetInfo(stream, info) || info.channels <= 0 || info.sampleRate <= 0) {
    StreamFree(stream);
    return false;
  }
  TLoudnessMeter meter(info.sampleRate, info.channels);
  std::vector<float> buffer(size_t(info.channels) * 8192);
  const int bytes = int(buffer.size() * sizeof(float));
  bool ok = true;
  for (;;) {
    if (cancel && cancel->load(std::memory_order_relaxed)) {
      ok = false;
      break;
    }
    const int got = ChannelGetData(stream, buffer.data(), bytes);
    if (got < 0) {
      ok = false;
      break;
    }
    if (got == 0) break;
    meter.Feed(std::span<const float>(buffer.data(), size_t(got) / sizeof(float)));
  }
  StreamFree(stream);
  if (ok) result = meter.Result();
  return ok;
}

}  // namespace airvane::sound
