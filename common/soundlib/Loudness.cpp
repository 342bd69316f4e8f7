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

// Kaiser-windowed sinc interpolator for `factor` x oversampling (2 or 4),
// phases 1..factor-1 (phase 0 is the input sample itself). Phase k stored
// reversed, T_k, gives output m as the dot product of T_k with input samples
// m-TapsPerPhase+1 .. m. The window and the sinc are even about the filter's
// centre, so T_{factor-k}[t] = T_k[TapsPerPhase-1-t]: the half-sample phase is
// symmetric, and phases 1 and 3 are each other's mirror image. The taps are
// returned folded on that symmetry, HalfTaps coefficients per row:
//   mid  = the half-sample phase on the pair sums  x[t] + x[TapsPerPhase-1-t]
//   sum  = T_1 + T_3 on the same pair sums         (gives y1 + y3)
//   diff = T_1 - T_3 on the pair differences       (gives y1 - y3)
// so that max(|y1|, |y3|) = (|y1 + y3| + |y1 - y3|) / 2; the last two rows
// only for 4x.
constexpr int HalfTaps = TapsPerPhase / 2;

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
  std::vector<std::vector<double>> phases;  // reversed, phase 1 first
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
    std::vector<double> reversed;
    double absSum = 0;
    for (int t = TapsPerPhase - 1; t >= 0; --t) {
      const double v = p[t] / sum;  // unity gain at DC for every phase
      absSum += std::abs(v);
      reversed.push_back(v);
    }
    gain = std::max(gain, absSum);
    phases.push_back(std::move(reversed));
  }
  // The folded sums are computed in float; a little headroom keeps the bound
  // a bound for the rounded values too.
  gain *= 1 + 1e-5;
  std::vector<float> taps;
  const auto& half = phases[size_t(factor / 2 - 1)];
  for (int t = 0; t < HalfTaps; ++t) taps.push_back(float((half[t] + half[TapsPerPhase - 1 - t]) / 2));
  if (factor == 4) {
    for (int t = 0; t < HalfTaps; ++t) taps.push_back(float(phases[0][t] + phases[2][t]));
    for (int t = 0; t < HalfTaps; ++t) taps.push_back(float(phases[0][t] - phases[2][t]));
  }
  return taps;
}

// Four and eight floats in one register; GCC and clang compile the plain
// arithmetic on them to SSE (or NEON) and, inside an AVX function, to AVX
// instructions. The inner loops below take no vector by value, so each
// instantiation is inlined whole into a function compiled for its width.
using TFloat4 = float __attribute__((vector_size(16)));
using TFloat8 = float __attribute__((vector_size(32)));
using TFloat2 = float __attribute__((vector_size(8)));
using TDouble2 = double __attribute__((vector_size(16)));

// The largest |x[i]| for i in [0, n).
template <typename V>
[[gnu::always_inline]] inline float LargestMagnitudeOf(const float* x, std::ptrdiff_t n) {
  using TMask = decltype(V{} < V{});
  constexpr std::ptrdiff_t Width = sizeof(V) / sizeof(float);
  V best{};
  std::ptrdiff_t i = 0;
  for (; i + Width <= n; i += Width) {
    V v;
    std::memcpy(&v, x + i, sizeof v);
    v = V(TMask(v) & 0x7fffffff);
    best = v > best ? v : best;  // a NaN sample is passed over, as std::max does
  }
  float result = 0;
  for (std::ptrdiff_t k = 0; k < Width; ++k) result = std::max(result, best[k]);
  for (; i < n; ++i) result = std::max(result, std::abs(x[i]));
  return result;
}

// The largest interpolated magnitude of outputs j in [0, count), where output
// j sees the inputs x[j + stride * t], t in [0, TapsPerPhase): with stride
// the channel count, interleaved frames are interpolated as they lie, each
// vector lane a channel of some frame. `taps` are DesignInterpolator's rows.
template <typename V, bool ThreePhases>
[[gnu::always_inline]] inline float InterpolatedPeakOf(const float* x, std::ptrdiff_t count, std::ptrdiff_t stride,
                                                       const float* taps) {
  using TMask = decltype(V{} < V{});
  constexpr std::ptrdiff_t Width = sizeof(V) / sizeof(float);
  constexpr int Rows = ThreePhases ? 3 : 1;
  V coefficient[Rows * HalfTaps];
  for (int k = 0; k < Rows * HalfTaps; ++k) coefficient[k] = V{} + taps[k];
  V best{};
  std::ptrdiff_t j = 0;
  for (; j + Width <= count; j += Width) {
    V mid{}, sum{}, diff{};
#pragma GCC unroll 8
    for (int t = 0; t < HalfTaps; ++t) {
      V a, b;
      std::memcpy(&a, x + j + stride * t, sizeof a);
      std::memcpy(&b, x + j + stride * (TapsPerPhase - 1 - t), sizeof b);
      const V pair = a + b;
      mid += coefficient[t] * pair;
      if constexpr (ThreePhases) {
        sum += coefficient[HalfTaps + t] * pair;
        diff += coefficient[2 * HalfTaps + t] * (a - b);
      }
    }
    V peak = V(TMask(mid) & 0x7fffffff);
    if constexpr (ThreePhases) {
      const V outer = (V(TMask(sum) & 0x7fffffff) + V(TMask(diff) & 0x7fffffff)) * 0.5f;
      peak = outer > peak ? outer : peak;
    }
    best = peak > best ? peak : best;
  }
  float result = 0;
  for (std::ptrdiff_t k = 0; k < Width; ++k) result = std::max(result, best[k]);
  for (; j < count; ++j) {
    float mid = 0, sum = 0, diff = 0;
    for (int t = 0; t < HalfTaps; ++t) {
      const float a = x[j + stride * t], b = x[j + stride * (TapsPerPhase - 1 - t)];
      mid += taps[t] * (a + b);
      if constexpr (ThreePhases) {
        sum += taps[HalfTaps + t] * (a + b);
        diff += taps[2 * HalfTaps + t] * (a - b);
      }
    }
    float peak = std::abs(mid);
    if constexpr (ThreePhases) peak = std::max(peak, (std::abs(sum) + std::abs(diff)) * 0.5f);
    result = std::max(result, peak);
  }
  return result;
}

float LargestMagnitude(const float* x, std::ptrdiff_t n) { return LargestMagnitudeOf<TFloat4>(x, n); }

// Whether no sample is a NaN or an infinity: x - x is 0 for every finite x
// and NaN otherwise, and a NaN stays in a sum.
bool AllFinite(std::span<const float> x) {
  TFloat4 a{}, b{};
  size_t i = 0;
  for (; i + 8 <= x.size(); i += 8) {
    TFloat4 u, v;
    std::memcpy(&u, x.data() + i, sizeof u);
    std::memcpy(&v, x.data() + i + 4, sizeof v);
    a += u - u;
    b += v - v;
  }
  a += b;
  float sum = a[0] + a[1] + a[2] + a[3];
  for (; i < x.size(); ++i) sum += x[i] - x[i];
  return sum == 0;
}

float InterpolatedPeak(const float* x, std::ptrdiff_t count, std::ptrdiff_t stride, const float* taps,
                       bool threePhases) {
  return threePhases ? InterpolatedPeakOf<TFloat4, true>(x, count, stride, taps)
                     : InterpolatedPeakOf<TFloat4, false>(x, count, stride, taps);
}

#if defined(__x86_64__) || defined(__i386__)
#define AIRVANE_WIDE_LOUDNESS 1
[[gnu::target("avx2")]] float LargestMagnitudeWide(const float* x, std::ptrdiff_t n) {
  return LargestMagnitudeOf<TFloat8>(x, n);
}

[[gnu::target("avx2")]] float InterpolatedPeakWide(const float* x, std::ptrdiff_t count, std::ptrdiff_t stride,
                                                   const float* taps, bool threePhases) {
  return threePhases ? InterpolatedPeakOf<TFloat8, true>(x, count, stride, taps)
                     : InterpolatedPeakOf<TFloat8, false>(x, count, stride, taps);
}
#endif

std::atomic<detail::TLoudnessKernels> SelectedKernels{detail::TLoudnessKernels::Best};

// One channel as a double, or two neighbouring channels as the lanes of a TDouble2.
template <typename V>
V LoadFrame(const float* x);
template <>
double LoadFrame<double>(const float* x) {
  return *x;
}
template <>
TDouble2 LoadFrame<TDouble2>(const float* x) {
  TFloat2 in;
  std::memcpy(&in, x, sizeof in);
  return __builtin_convertvector(in, TDouble2);
}

// The K-weighting biquads run in direct form II transposed with b0 folded
// into the state update (c1 = b1 - a1 b0, c2 = b2 - a2 b0):
//   y = b0 x + s1,   s1' = c1 x + s2 - a1 s1,   s2' = c2 x - a2 s1
// so a sample's state waits for the previous one through one multiply and
// one add, half the chain of the textbook order. Returns the sum of the
// squared outputs over the frames; `stride` is the distance between frames.
template <typename V>
V KWeight(const float* x, std::int64_t frames, std::ptrdiff_t stride, const TBiquad& f, const TBiquad& g, V& s1,
          V& s2, V& h1, V& h2) {
  const double fc1 = f.b1 - f.a1 * f.b0, fc2 = f.b2 - f.a2 * f.b0;
  const double gc1 = g.b1 - g.a1 * g.b0, gc2 = g.b2 - g.a2 * g.b0;
  V sum{};
  for (std::int64_t i = 0; i < frames; ++i) {
    const V v = LoadFrame<V>(x + i * stride);
    const V y = f.b0 * v + s1;
    const V ns1 = (fc1 * v + s2) - f.a1 * s1;
    s2 = fc2 * v - f.a2 * s1;
    s1 = ns1;
    const V z = g.b0 * y + h1;
    const V nh1 = (gc1 * y + h2) - g.a1 * h1;
    h2 = gc2 * y - g.a2 * h1;
    h1 = nh1;
    sum += z * z;
  }
  return sum;
}

double KWeightChannel(const float* x, std::int64_t frames, std::ptrdiff_t stride, const TBiquad& f,
                      const TBiquad& g, TKFilterState& k) {
  return KWeight<double>(x, frames, stride, f, g, k.s1, k.s2, k.h1, k.h2);
}

// The same for two neighbouring channels at once, one in each lane.
TDouble2 KWeightChannelPair(const float* x, std::int64_t frames, std::ptrdiff_t stride, const TBiquad& f,
                            const TBiquad& g, TKFilterState& left, TKFilterState& right) {
  TDouble2 s1 = {left.s1, right.s1}, s2 = {left.s2, right.s2};
  TDouble2 h1 = {left.h1, right.h1}, h2 = {left.h2, right.h2};
  const TDouble2 sum = KWeight<TDouble2>(x, frames, stride, f, g, s1, s2, h1, h2);
  left = {s1[0], s2[0], h1[0], h2[0]};
  right = {s1[1], s2[1], h1[1], h2[1]};
  return sum;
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

namespace detail {

void SelectLoudnessKernels(TLoudnessKernels kernels) { SelectedKernels.store(kernels, std::memory_order_relaxed); }

bool WideLoudnessKernelsAvailable() {
#ifdef AIRVANE_WIDE_LOUDNESS
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
#else
  return false;
#endif
}

}  // namespace detail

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
  FWideKernels = SelectedKernels.load(std::memory_order_relaxed) == detail::TLoudnessKernels::Best &&
                 detail::WideLoudnessKernelsAvailable();
  if (FTruePeak && FOversample > 1) {
    FPeakTaps = DesignInterpolator(FOversample, FInterpolationGain);
    FTaps = TapsPerPhase;
    FHistory.assign(size_t(FTaps - 1) * size_t(FChannels), 0.0f);
    FStitch.assign(2 * FHistory.size(), 0.0f);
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

// x holds the FTaps - 1 frames before the first output and then `frames`
// frames, interleaved; the outputs are the interpolated values after each of
// those frames.
void TLoudnessMeter::PeaksOfStretches(const float* x, std::int64_t frames) {
  const std::ptrdiff_t channels = FChannels;
  const std::ptrdiff_t under = std::ptrdiff_t(FTaps - 1) * channels;
  const bool threePhases = FOversample == 4;
  // No interpolated value can exceed the largest input magnitude under the
  // filter times the interpolator's gain, so a stretch that cannot raise the
  // true peak is not interpolated. Stretches are short, so a loud block still
  // skips its quieter parts. The same magnitudes give the sample peak (the
  // frames before the stretch were counted already).
  constexpr std::int64_t Stretch = 64;
  for (std::int64_t from = 0; from < frames; from += Stretch) {
    const std::ptrdiff_t count = std::ptrdiff_t(std::min(Stretch, frames - from)) * channels;
    const float* p = x + std::ptrdiff_t(from) * channels;
#ifdef AIRVANE_WIDE_LOUDNESS
    const float localMax = FWideKernels ? LargestMagnitudeWide(p, count + under) : LargestMagnitude(p, count + under);
#else
    const float localMax = LargestMagnitude(p, count + under);
#endif
    FSamplePeak = std::max(FSamplePeak, double(localMax));
    if (double(localMax) * FInterpolationGain <= FTruePeakValue) continue;
#ifdef AIRVANE_WIDE_LOUDNESS
    const float peak = FWideKernels ? InterpolatedPeakWide(p, count, channels, FPeakTaps.data(), threePhases)
                                    : InterpolatedPeak(p, count, channels, FPeakTaps.data(), threePhases);
#else
    const float peak = InterpolatedPeak(p, count, channels, FPeakTaps.data(), threePhases);
#endif
    FTruePeakValue = std::max(FTruePeakValue, double(peak));
  }
}

void TLoudnessMeter::PeaksOfBlock(std::span<const float> interleaved, std::int64_t frames) {
  if (FTaps == 0) {
#ifdef AIRVANE_WIDE_LOUDNESS
    const float blockMax = FWideKernels ? LargestMagnitudeWide(interleaved.data(), std::ptrdiff_t(interleaved.size()))
                                        : LargestMagnitude(interleaved.data(), std::ptrdiff_t(interleaved.size()));
#else
    const float blockMax = LargestMagnitude(interleaved.data(), std::ptrdiff_t(interleaved.size()));
#endif
    FSamplePeak = std::max(FSamplePeak, double(blockMax));
    return;
  }
  // The first outputs of the block look back into the previous one: they are
  // taken from the history followed by the block's first frames; the rest
  // straight from the block.
  const auto channels = size_t(FChannels);
  const size_t keep = FHistory.size();
  const auto head = size_t(std::min<std::int64_t>(frames, FTaps - 1));
  std::copy(FHistory.begin(), FHistory.end(), FStitch.begin());
  std::copy_n(interleaved.begin(), head * channels, FStitch.begin() + std::ptrdiff_t(keep));
  PeaksOfStretches(FStitch.data(), std::int64_t(head));
  if (std::int64_t(head) < frames) {
    PeaksOfStretches(interleaved.data(), frames - std::int64_t(head));
    std::copy_n(interleaved.end() - std::ptrdiff_t(keep), keep, FHistory.begin());
  } else {
    std::copy_n(FStitch.begin() + std::ptrdiff_t(head * channels), keep, FHistory.begin());
  }
}

void TLoudnessMeter::KWeightBlock(const float* x, std::int64_t frames) {
  int c = 0;
  for (; c + 2 <= FChannels; c += 2) {
    const TDouble2 sums = KWeightChannelPair(x + c, frames, FChannels, FShelf, FHighPass, FState[size_t(c)],
                                             FState[size_t(c) + 1]);
    FSubBlockSum[size_t(c)] += sums[0];
    FSubBlockSum[size_t(c) + 1] += sums[1];
  }
  if (c < FChannels) FSubBlockSum[size_t(c)] += KWeightChannel(x + c, frames, FChannels, FShelf, FHighPass, FState[size_t(c)]);
  for (auto& k : FState) KFlush(k);
}

void TLoudnessMeter::Feed(std::span<const float> interleaved) {
  const std::int64_t frames = std::int64_t(interleaved.size()) / FChannels;
  std::int64_t done = 0;
  while (done < frames) {
    const std::int64_t n = std::min({frames - done, FSubBlockFrames - FSubBlockFill, ChunkFrames});
    std::span<const float> block = interleaved.subspan(size_t(done * FChannels), size_t(n * FChannels));
    // A NaN or infinity would stay in the filters' state for the rest of the
    // stream; such samples (a damaged float file) are measured as silence.
    if (!AllFinite(block)) {
      FFinite.resize(block.size());
      for (size_t i = 0; i < block.size(); ++i) FFinite[i] = std::isfinite(block[i]) ? block[i] : 0.0f;
      block = FFinite;
    }
    PeaksOfBlock(block, n);
    KWeightBlock(block.data(), n);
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
