#include "BpmDetect.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

extern "C" {
#include <libavutil/mem.h>
#include <libavutil/tx.h>
}

namespace airvane::sound::detail {

namespace {

constexpr int Bands = 8;
constexpr double BandEdges[Bands + 1] = {40, 90, 180, 350, 700, 1400, 2800, 5600, 10500};
constexpr int AccentBands = 6;         // under 2800 Hz: what marks the beats, not the cymbals between them
constexpr int LowBands = 2;            // under 180 Hz: kick and bass
constexpr double LogGain = 1000;       // log(1 + LogGain * magnitude), magnitude 1 = full scale
constexpr double MaxLagSeconds = 4.2;  // four beats at 57 BPM
constexpr double WindowSeconds = 6;    // autocorrelation windows, normalised each
constexpr double TrendSeconds = 0.15;  // half-width of the moving average removed
constexpr double PatternSeconds = 8;   // windows of the envelope kept for the beat patterns
constexpr int PatternWindows = 64;     // at most this many kept (about 8.5 minutes)
constexpr double CombSeconds = 4;      // the comb of a period takes its multiples up to here
constexpr double PriorOctaves = 0.9;   // width of the prior around 120 BPM
constexpr double QuietPower = 0.0025;  // mean power (RMS 0.05, -26 dBFS) under which music is lifted
constexpr double MaxLift = 1000;       // by at most 60 dB
constexpr double LevelSeconds = 3;     // how fast the lift follows the level
constexpr float SilenceLevel = 1e-4f;  // peak under -80 dBFS: no music

struct TAvFree {
  void operator()(void* p) const { av_free(p); }
};
struct TTxFree {
  void operator()(AVTXContext* p) const { av_tx_uninit(&p); }
};

// Removes a centred moving average and keeps what rises above it; the output
// lags the input by half the window.
class TDetrend {
 public:
  explicit TDetrend(int halfWidth) : FRing(std::size_t(2 * halfWidth + 1), 0.0f), FHalf(halfWidth) {}
  // False while the first half window fills.
  bool Push(float v, float& out) {
    FSum += double(v) - FRing[FPos];
    FRing[FPos] = v;
    FPos = (FPos + 1) % FRing.size();
    ++FSeen;
    if (FSeen <= FHalf) return false;
    const std::size_t mid = (FPos + FRing.size() - std::size_t(FHalf) - 1) % FRing.size();
    const double n = double(std::min<std::int64_t>(FSeen, std::int64_t(FRing.size())));
    out = std::max(0.0f, FRing[mid] - float(FSum / n));
    return true;
  }
  std::size_t Bytes() const { return FRing.size() * sizeof(float); }

 private:
  std::vector<float> FRing;
  std::size_t FPos = 0;
  int FHalf;
  std::int64_t FSeen = 0;
  double FSum = 0;
};

// Autocorrelation of an envelope as it arrives, over windows normalised each.
class TRunningAc {
 public:
  TRunningAc(int maxLag, int window)
      : FLags(std::size_t(maxLag + 1)),
        FHistory(2 * FLags, 0.0f),
        FWin(FLags, 0.0f),
        FSum(FLags, 0.0),
        FWindow(window) {}
  void Push(float v) {
    // The history is kept twice, newest first, so the lags read one contiguous run.
    FPos = FPos == 0 ? FLags - 1 : FPos - 1;
    FHistory[FPos] = FHistory[FPos + FLags] = v;
    const float* h = FHistory.data() + FPos;
    float* w = FWin.data();
    for (std::size_t l = 0; l < FLags; ++l) w[l] += v * h[l];
    FWinSum += v;
    if (++FWinCount == FWindow) Close();
  }
  // The mean normalised autocorrelation (lag 0 = 1) of all windows so far.
  std::vector<double> Result() {
    if (FWinCount > FWindow / 4) Close();
    std::vector<double> r(FSum.size(), 0.0);
    if (FWeight > 0)
      for (std::size_t l = 0; l < r.size(); ++l) r[l] = FSum[l] / FWeight;
    return r;
  }
  std::size_t Bytes() const {
    return FHistory.size() * sizeof(float) + FWin.size() * sizeof(float) + FSum.size() * sizeof(double);
  }

 private:
  void Close() {
    const double n = FWinCount, m = FWinSum / n;
    const double var = FWin[0] / n - m * m;
    if (var > 1e-12) {
      const double weight = n / FWindow;
      for (std::size_t l = 0; l < FLags; ++l) FSum[l] += weight * (FWin[l] / n - m * m) / var;
      FWeight += weight;
    }
    std::fill(FWin.begin(), FWin.end(), 0.0f);
    FWinSum = 0;
    FWinCount = 0;
  }
  std::size_t FLags;
  std::vector<float> FHistory;
  std::size_t FPos = 0;
  std::vector<float> FWin;
  std::vector<double> FSum;
  double FWinSum = 0, FWeight = 0;
  int FWinCount = 0, FWindow;
};

// A sample of the envelope spread over the whole input, of bounded size: windows
// of a few seconds, every one while there is room, then every second, fourth...
class TReservoir {
 public:
  TReservoir(int window, int capacity) : FWindow(std::size_t(window)), FCapacity(std::size_t(capacity)) {
    FCurrent.reserve(FWindow);
  }
  void Push(float v) {
    FCurrent.push_back(v);
    if (FCurrent.size() < FWindow) return;
    if (FIndex++ % FKeepEvery == 0) {
      if (FKept.size() == FCapacity) {
        for (std::size_t i = 1; i < FCapacity / 2; ++i) FKept[i] = std::move(FKept[2 * i]);
        FKept.resize(FCapacity / 2);
        FKeepEvery *= 2;
      }
      FKept.push_back(FCurrent);
    }
    FCurrent.clear();
  }
  // The windows kept, and the last one if it is long enough to count.
  std::vector<std::vector<float>> Windows() const {
    std::vector<std::vector<float>> w = FKept;
    if (FCurrent.size() > FWindow / 2 || w.empty()) w.push_back(FCurrent);
    return w;
  }
  std::size_t Bytes() const {
    std::size_t n = FCurrent.capacity() + FKept.capacity() * sizeof(std::vector<float>) / sizeof(float);
    for (const auto& w : FKept) n += w.capacity();
    return n * sizeof(float);
  }

 private:
  std::size_t FWindow, FCapacity;
  std::vector<float> FCurrent;
  std::vector<std::vector<float>> FKept;
  std::size_t FIndex = 0, FKeepEvery = 1;
};

// log(1 + x) for x >= 0 to about 1e-4, several times faster than the library's.
inline float FastLog1p(float x) {
  const float y = 1.0f + x;
  std::uint32_t bits;
  std::memcpy(&bits, &y, 4);
  const int e = int((bits >> 23) & 0xFF) - 127;
  bits = (bits & 0x007FFFFFu) | 0x3F800000u;
  float m;
  std::memcpy(&m, &bits, 4);  // 1 <= m < 2
  // log2(m) on [1, 2) by a cubic fit.
  const float t = m - 1.0f;
  const float l2 = t * (1.4425449f + t * (-0.7181452f + t * 0.2736087f));
  return (float(e) + l2) * 0.69314718f;
}

}  // namespace

struct TTempoAnalyser::TImpl {
  int minBpm, maxBpm;
  int decimation = 1, size = 1024, hop = 128;
  double frameRate = 0;
  // Input: decimation and the ring of the last `size` samples.
  float decimSum = 0;
  int decimCount = 0;
  std::vector<float> ring;
  std::size_t ringPos = 0;
  int sinceHop = 0;
  std::int64_t samples = 0;
  float peak = 0;
  double level = 0, levelRate = 0;  // mean power of the input, followed over a few seconds
  // Spectrum.
  std::unique_ptr<AVTXContext, TTxFree> tx;
  av_tx_fn fft = nullptr;
  std::unique_ptr<float, TAvFree> in;
  std::unique_ptr<AVComplexFloat, TAvFree> out;
  std::vector<float> window;
  std::vector<int> bandOf;
  std::array<int, Bands> bandBins{}, bandFirst{}, bandEnd{};  // bins of each band: [first, end)
  int firstBin = 0, lastBin = 0;                              // the bins of the bands, and one either side
  std::vector<float> mags[3];  // log magnitudes: this frame, one before, two before
  int framesDone = 0;
  // Envelopes: 0 all bands, 1 the low bands (both autocorrelated), 2 the accent bands (kept for the
  // patterns).
  std::vector<TDetrend> trend;
  std::vector<TRunningAc> ac;
  TReservoir reservoir{1, 1};
  int maxLag = 0;

  TImpl(int sampleRate, int lo, int hi) : minBpm(lo), maxBpm(hi) {
    while (sampleRate / decimation >= 32000) decimation *= 2;
    const int work = sampleRate / decimation;
    if (work < 16000) size = 512;
    hop = size / 4;
    frameRate = double(work) / hop;
    levelRate = 1.0 / (LevelSeconds * frameRate);
    ring.assign(std::size_t(2 * size), 0.0f);
    float scale = 1.0f;
    AVTXContext* ctx = nullptr;
    if (av_tx_init(&ctx, &fft, AV_TX_FLOAT_RDFT, 0, size, &scale, 0) == 0) tx.reset(ctx);
    in.reset(static_cast<float*>(av_malloc(sizeof(float) * std::size_t(size + 2))));
    out.reset(static_cast<AVComplexFloat*>(av_malloc(sizeof(AVComplexFloat) * std::size_t(size / 2 + 1))));
    window.resize(std::size_t(size));
    double wsum = 0;
    for (int i = 0; i < size; ++i) {
      window[std::size_t(i)] = float(0.5 - 0.5 * std::cos(2 * M_PI * (i + 0.5) / size));
      wsum += window[std::size_t(i)];
    }
    // A full-scale sine gives magnitude 1.
    for (float& w : window) w = float(w * 2 / wsum);
    bandOf.assign(std::size_t(size / 2 + 1), -1);
    for (int k = 1; k < size / 2; ++k) {
      const double f = double(k) * work / size;
      for (int b = 0; b < Bands; ++b)
        if (f >= BandEdges[b] && f < BandEdges[b + 1] && f < work * 0.48) {
          if (!bandBins[std::size_t(b)]) bandFirst[std::size_t(b)] = k;
          bandOf[std::size_t(k)] = b;
          ++bandBins[std::size_t(b)];
          bandEnd[std::size_t(b)] = k + 1;
        }
    }
    for (auto& m : mags) m.assign(std::size_t(size / 2 + 1), 0.0f);
    firstBin = size / 2;
    for (int k = 0; k <= size / 2; ++k)
      if (bandOf[std::size_t(k)] >= 0) {
        firstBin = std::min(firstBin, std::max(0, k - 1));
        lastBin = std::max(lastBin, std::min(size / 2, k + 1));
      }
    maxLag = int(std::ceil(MaxLagSeconds * frameRate));
    const int half = std::max(1, int(std::lround(TrendSeconds * frameRate)));
    const int win = int(std::lround(WindowSeconds * frameRate));
    for (int c = 0; c < 2; ++c) ac.emplace_back(maxLag, win);
    for (int c = 0; c < 3; ++c) trend.emplace_back(half);
    reservoir = TReservoir(int(std::lround(PatternSeconds * frameRate)), PatternWindows);
  }

  void Sample(float x) {
    // Kept twice, so the last `size` samples are one contiguous run from the oldest on.
    ring[ringPos] = ring[ringPos + std::size_t(size)] = x;
    if (++ringPos == std::size_t(size)) ringPos = 0;
    ++samples;
    if (++sinceHop == hop) {
      sinceHop = 0;
      if (samples >= size) Frame();
    }
  }

  void Frame() {
    if (!tx || !in || !out) return;
    float* buf = in.get();
    const float* r = ring.data() + ringPos;
    double power = 0;
    for (int i = 0; i < size; ++i) {
      buf[i] = r[i] * window[std::size_t(i)];
      power += double(r[i]) * r[i];
    }
    // Quiet music is lifted to the level of ordinary music, slowly, so the
    // compression treats it alike; music at ordinary levels is left as it is.
    power /= size;
    level = level > 0 ? level + (power - level) * levelRate : power;
    const float gain =
        float(LogGain * std::clamp(std::sqrt(QuietPower / std::max(level, 1e-30)), 1.0, MaxLift));
    fft(tx.get(), out.get(), buf, sizeof(float));
    std::vector<float>& cur = mags[0];
    const std::vector<float>& old = mags[2];  // two frames before
    const AVComplexFloat* o = out.get();
    for (int k = firstBin; k <= lastBin; ++k)
      cur[std::size_t(k)] = FastLog1p(gain * std::sqrt(o[k].re * o[k].re + o[k].im * o[k].im));
    std::array<float, Bands> flux{};
    const float* c = cur.data();
    const float* q = old.data();
    for (int b = 0; b < Bands; ++b) {
      float sum = 0;
      for (int k = bandFirst[std::size_t(b)]; k < bandEnd[std::size_t(b)]; ++k) {
        const float ref = std::max(std::max(q[k - 1], q[k]), q[k + 1]);
        sum += std::max(0.0f, c[k] - ref);
      }
      flux[std::size_t(b)] = sum;
    }
    // mags: [0] this frame, [1] one before, [2] two before.
    std::swap(mags[2], mags[1]);
    std::swap(mags[1], mags[0]);
    ++framesDone;
    if (framesDone < 3) return;  // the first flux compares with nothing
    float all = 0, low = 0, accent = 0;
    for (int b = 0; b < Bands; ++b) {
      if (!bandBins[std::size_t(b)]) continue;
      const float v = flux[std::size_t(b)] / float(bandBins[std::size_t(b)]);
      all += v;
      if (b < LowBands) low += v;
      if (b < AccentBands) accent += v;
    }
    const float env[3] = {all, low, accent};
    for (int c = 0; c < 3; ++c) {
      float v;
      if (!trend[std::size_t(c)].Push(env[c], v)) continue;
      if (c < 2)
        ac[std::size_t(c)].Push(v);
      else
        reservoir.Push(v);
    }
  }
};

TTempoAnalyser::TTempoAnalyser(int sampleRate, int minBpm, int maxBpm)
    : F(std::make_unique<TImpl>(sampleRate, minBpm, maxBpm)) {}
TTempoAnalyser::~TTempoAnalyser() = default;

void TTempoAnalyser::Add(const float* mono, std::size_t frames) {
  TImpl& f = *F;
  float peak = f.peak;
  for (std::size_t i = 0; i < frames; ++i) peak = std::max(peak, std::abs(mono[i]));
  f.peak = peak;
  if (f.decimation == 1) {
    for (std::size_t i = 0; i < frames; ++i) f.Sample(mono[i]);
    return;
  }
  const float scale = 1.0f / float(f.decimation);
  for (std::size_t i = 0; i < frames; ++i) {
    f.decimSum += mono[i];
    if (++f.decimCount == f.decimation) {
      f.Sample(f.decimSum * scale);
      f.decimSum = 0;
      f.decimCount = 0;
    }
  }
}

bool TTempoAnalyser::Silent() const { return F->peak < SilenceLevel; }

std::size_t TTempoAnalyser::MemoryBytes() const {
  const TImpl& f = *F;
  std::size_t n = sizeof(TImpl) + f.ring.size() * sizeof(float) * 2 + f.bandOf.size() * sizeof(int);
  n += std::size_t(f.size + 2) * sizeof(float) + std::size_t(f.size / 2 + 1) * sizeof(AVComplexFloat);
  for (const auto& m : f.mags) n += m.size() * sizeof(float);
  for (const auto& t : f.trend) n += t.Bytes();
  for (const auto& a : f.ac) n += a.Bytes();
  n += f.reservoir.Bytes();
  return n;
}

namespace {

double Interp(const std::vector<double>& v, double x) {
  if (x < 0) return 0;
  const std::size_t i = std::size_t(x);
  if (i + 1 >= v.size()) return i < v.size() ? v[i] : 0;
  const double f = x - double(i);
  return v[i] * (1 - f) + v[i + 1] * f;
}

// The highest value within +-tolerance of x (the lag of a drifting beat wanders).
double Near(const std::vector<double>& v, double x, double tolerance) {
  const double lo = x * (1 - tolerance), hi = x * (1 + tolerance);
  double best = std::max(Interp(v, lo), Interp(v, hi));
  for (double l = std::ceil(lo); l <= hi; l += 1) best = std::max(best, Interp(v, l));
  return best;
}

}  // namespace

namespace {

// The envelope folded at a period, each window aligned on its own strongest
// phase (a drifting tempo moves the phase from window to window) and summed.
std::vector<double> BeatPattern(const std::vector<std::vector<float>>& windows, double period) {
  const int bins = std::max(8, int(std::lround(period)));
  std::vector<double> sum(std::size_t(bins), 0.0);
  std::vector<double> hist(static_cast<std::size_t>(bins));
  std::vector<int> count(static_cast<std::size_t>(bins));
  for (const auto& w : windows) {
    std::fill(hist.begin(), hist.end(), 0.0);
    std::fill(count.begin(), count.end(), 0);
    for (std::size_t n = 0; n < w.size(); ++n) {
      const double phase = std::fmod(double(n), period) / period;
      const std::size_t b = std::min(std::size_t(bins - 1), std::size_t(phase * bins));
      hist[b] += w[n];
      ++count[b];
    }
    double total = 0;
    for (int b = 0; b < bins; ++b) {
      hist[std::size_t(b)] = count[std::size_t(b)] ? hist[std::size_t(b)] / count[std::size_t(b)] : 0;
      total += hist[std::size_t(b)];
    }
    if (total <= 0) continue;
    // Smoothed over three bins to find the peak, so one noisy bin does not decide.
    int peak = 0;
    double peakValue = -1;
    for (int b = 0; b < bins; ++b) {
      const double v = hist[std::size_t((b + bins - 1) % bins)] + 2 * hist[std::size_t(b)] +
                       hist[std::size_t((b + 1) % bins)];
      if (v > peakValue) {
        peakValue = v;
        peak = b;
      }
    }
    for (int b = 0; b < bins; ++b) sum[std::size_t(b)] += hist[std::size_t((b + peak) % bins)] / total;
  }
  return sum;
}

// How strong the onsets at a fraction of the beat are against those on the
// beat, in a pattern from BeatPattern (1 = as strong, 0 = nothing there).
double PhaseRatio(const std::vector<double>& pattern, double fraction) {
  const int bins = int(pattern.size());
  auto at = [&](int b) { return pattern[std::size_t(((b % bins) + bins) % bins)]; };
  std::vector<double> sorted = pattern;
  std::nth_element(sorted.begin(), sorted.begin() + bins / 2, sorted.end());
  const double median = sorted[std::size_t(bins / 2)];
  const double top = std::max({at(-1), at(0), at(1)}) - median;
  if (top <= 1e-12) return 0;
  const int c = int(std::lround(fraction * bins));
  double v = 0;
  for (int d = -1; d <= 1; ++d) v = std::max(v, at(c + d));
  return std::max(0.0, v - median) / top;
}

}  // namespace

// Weights of the candidate features (as listed in Finish) and then of the
// products of the first one, the octave from 120 BPM, with the third onwards:
// a softmax over the candidates of each clip, fitted with bench/bpm/TrainOctave.py
// on the benchmark's tuning clips of both families (seeds 1000-1099, 60-180 BPM)
// and the drum patterns.
constexpr double CandidateWeights[] = {-1.4026, 3.2688,  6.4836,  -2.6722, 5.1693, 5.2924,   5.8055, 0.70426,
                                       3.9525,  -1.5933, -1.3695, 1.0402,  5.5502, 0.070892, 2.8139, 2.3285,
                                       -2.9611, -6.096,  -2.8739, 1.1915,  1.8721, 8.7449,   0.8802, 2.577,
                                       0.10438, -0.9805, -1.1048, 5.7225,  5.0737, -1.8485,  0.6865, -1.1886,
                                       10.155,  -4.7052, -2.0614, 4.4122};
constexpr std::size_t FeatureCount = 19;
static_assert(std::size(CandidateWeights) == FeatureCount + FeatureCount - 2);

double TTempoAnalyser::Finish() {
  TImpl& f = *F;
  FCandidates.clear();
  if (Silent() || !f.tx) return -1;
  FLags[0] = f.ac[0].Result();
  FLags[1] = f.ac[1].Result();
  const std::vector<double>& all = FLags[0];
  const std::vector<double>& low = FLags[1];
  if (all[0] <= 0) return -1;
  const double fr = f.frameRate;
  const int maxLag = f.maxLag;
  const double span = CombSeconds * fr;
  // The lag of a drifting beat wanders, the more the further from lag 0.
  auto at = [&](const std::vector<double>& a, double lag, int multiple) {
    return lag < maxLag ? Near(a, lag, 0.006 + 0.004 * multiple) : 0.0;
  };
  // Comb of the multiples of a period within the span.
  auto comb = [&](const std::vector<double>& a, double period) {
    double s = 0;
    int n = 0;
    for (int k = 1; (k == 1 || k * period <= span) && k * period < maxLag; ++k, ++n)
      s += at(a, k * period, k);
    return n ? s / n : 0.0;
  };
  auto prior = [&](double bpm) {
    const double o = std::log2(bpm / 120);
    return std::exp(-0.5 * o * o / (PriorOctaves * PriorOctaves));
  };
  // The strongest period of the range under the prior.
  const double minPeriod = fr * 60.0 / f.maxBpm, maxPeriod = fr * 60.0 / f.minBpm;
  double base = minPeriod, baseScore = -1e9;
  for (double p = minPeriod * 0.98; p <= maxPeriod * 1.02; p *= 1.002) {
    const double s = comb(all, p) * prior(60.0 * fr / p);
    if (s > baseScore) {
      baseScore = s;
      base = p;
    }
  }
  // The metre-aware choice between it and its double, half, thirds and three
  // halves: what the lags and the beat patterns say of each as the beat.
  const auto windows = f.reservoir.Windows();
  auto features = [&](double c) {
    const double o = std::log2(60.0 * fr / c / 120);
    const auto beat = BeatPattern(windows, c), half = BeatPattern(windows, c / 2);
    const auto two = BeatPattern(windows, 2 * c), three = BeatPattern(windows, 3 * c);
    return std::vector<double>{
        o,
        o * o,
        comb(all, c),
        comb(low, c),
        at(all, c / 2, 1),
        at(all, c, 1),
        at(all, 2 * c, 2),
        at(all, 3 * c, 3),
        at(all, 4 * c, 4),
        at(low, c, 1),
        at(low, 2 * c, 2),
        at(low, 3 * c, 3),
        at(low, 4 * c, 4),
        PhaseRatio(beat, 0.5),  // the off-beats
        PhaseRatio(two, 0.5),   // every second beat
        PhaseRatio(half, 0.5),  // the off-beats of a beat twice as fast
        0.5 * (PhaseRatio(three, 1.0 / 3) + PhaseRatio(three, 2.0 / 3)),  // a bar of three
        at(all, c / 3, 1),
        PhaseRatio(beat, 1.0 / 3) + PhaseRatio(beat, 2.0 / 3)};  // triplets
  };
  double best = base, bestValue = -1e18;
  for (double multiple : {1.0, 0.5, 2.0 / 3, 1.5, 2.0, 1.0 / 3, 3.0}) {
    double c = base * multiple;
    if (60.0 * fr / c < f.minBpm * 0.97 || 60.0 * fr / c > f.maxBpm * 1.03) continue;
    // The peak of the comb near the multiple.
    double peak = c, peakValue = -1e9;
    for (double q = c * 0.97; q <= c * 1.03; q *= 1.002) {
      const double v = comb(all, q);
      if (v > peakValue) {
        peakValue = v;
        peak = q;
      }
    }
    c = peak;
    const std::vector<double> x = features(c);
    double value = 0;
    for (std::size_t i = 0; i < FeatureCount; ++i) value += CandidateWeights[i] * x[i];
    for (std::size_t i = 2; i < FeatureCount; ++i)
      value += CandidateWeights[FeatureCount + i - 2] * x[0] * x[i];
    FCandidates.push_back({60.0 * fr / c, value, x});
    if (value > bestValue) {
      bestValue = value;
      best = c;
    }
  }
  // Refine over as many beats as the lags reach.
  auto fine = [&](double period) {
    double s = 0;
    int n = 0;
    for (int k = 1; k <= 8 && k * period < maxLag - 1; ++k, ++n) s += Interp(all, k * period);
    return n ? s / n : 0.0;
  };
  double refined = best, refinedScore = -1e9;
  for (double p = best * 0.985; p <= best * 1.015; p += best * 0.0005) {
    const double s = fine(p);
    if (s > refinedScore) {
      refinedScore = s;
      refined = p;
    }
  }
  double bpm = 60.0 * fr / refined;
  // Fold into the range; a hair outside it (60 BPM measured as 59.99) stays.
  while (bpm < f.minBpm * 0.98 && bpm > 0) bpm *= 2;
  while (bpm > f.maxBpm * 1.02) bpm /= 2;
  return bpm;
}

}  // namespace airvane::sound::detail
