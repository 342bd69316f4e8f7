// Tempo detection. An onset envelope (spectral-band flux of a low, a middle
// and a high band, each normalised so kick, snare and cymbals weigh alike) is
// autocorrelated; the strongest period in range is then checked against the
// beat grid it implies: a grid whose mid-points carry as much onset as its
// beats is twice too slow, a grid whose every second beat is weak is twice too
// fast. A last pass refines the period over many beats, so the result is
// precise to a fraction of a BPM.
#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

#include "Effects.h"
#include "Registry.h"
#include "SoundLib.h"

namespace airvane::sound {

using namespace detail;

namespace {

bool Fail(int code) {
  SetError(code);
  return false;
}
void Ok() { SetError(ErrorNone); }

constexpr int DefaultMinBpm = 60;
constexpr int DefaultMaxBpm = 180;
constexpr double EnvelopeRate = 344.53125;  // onset frames per second (hop of 128 at 44.1 kHz)

struct TBandFilter {
  TBiquadCoeffs lo, mid1, mid2, hi;
  TBiquadState loS, mid1S, mid2S, hiS;
};

class TOnsetEnvelope {
 public:
  explicit TOnsetEnvelope(int rate) : FRate(rate) {
    FHop = std::max(16, int(std::lround(rate / EnvelopeRate)));
    FF.lo = TBiquadCoeffs::LowPass(rate, 150, 0.707);
    FF.mid1 = TBiquadCoeffs::LowPass(rate, 2500, 0.707);
    // High-pass = input minus low-pass of the same order is enough for an energy measure.
    FF.mid2 = TBiquadCoeffs::LowPass(rate, 250, 0.707);
    FF.hi = TBiquadCoeffs::LowPass(rate, 5000, 0.707);
  }
  void Add(const float* mono, std::int64_t n) {
    for (std::int64_t i = 0; i < n; ++i) {
      const float x = mono[i];
      const float lo = FF.loS.Run(FF.lo, x);
      const float belowMid = FF.mid1S.Run(FF.mid1, x);
      const float mid = belowMid - FF.mid2S.Run(FF.mid2, x);
      const float hi = x - FF.hiS.Run(FF.hi, x);
      FE[0] += double(lo) * lo;
      FE[1] += double(mid) * mid;
      FE[2] += double(hi) * hi;
      if (++FCount == FHop) {
        for (int b = 0; b < 3; ++b) {
          const double l = std::log(1e-6 + FE[b] / FHop);  // a floor at -60 dB: below it is no onset
          FBands[std::size_t(b)].push_back(std::max(0.0, l - FPrev[b]));
          FPrev[b] = l;
          FE[b] = 0;
        }
        FCount = 0;
      }
    }
  }
  // The combined envelope of the bands in mask (bit b = band b), its slow trend removed.
  std::vector<double> Finish(int mask) const {
    const std::size_t n = FBands[0].size();
    std::vector<double> env(n, 0.0);
    for (int b = 0; b < 3; ++b) {
      if (!(mask >> b & 1)) continue;
      const auto& band = FBands[std::size_t(b)];
      double mean = 0;
      for (double v : band) mean += v;
      mean = n ? mean / n : 1;
      if (mean <= 0) continue;
      for (std::size_t i = 0; i < n; ++i) env[i] += band[i] / mean;
    }
    if (n > 1) env[0] = env[1];  // the first flux compares with nothing
    // Remove a moving average of about half a second, keep what rises above it.
    const int w = int(EnvelopeRate / 4);
    std::vector<double> prefix(n + 1, 0.0);
    for (std::size_t i = 0; i < n; ++i) prefix[i + 1] = prefix[i] + env[i];
    std::vector<double> out(n);
    for (std::size_t i = 0; i < n; ++i) {
      const std::size_t a = i >= std::size_t(w) ? i - w : 0, b = std::min(n, i + w + 1);
      const double avg = (prefix[b] - prefix[a]) / double(b - a);
      out[i] = std::max(0.0, env[i] - avg);
    }
    return out;
  }
  double FrameRate() const { return double(FRate) / FHop; }

 private:
  int FRate;
  int FHop;
  TBandFilter FF;
  double FE[3] = {};
  double FPrev[3] = {};
  int FCount = 0;
  std::vector<double> FBands[3];
};

double Interp(const std::vector<double>& v, double x) {
  if (x < 0) return 0;
  const std::size_t i = std::size_t(x);
  if (i + 1 >= v.size()) return i < v.size() ? v[i] : 0;
  const double f = x - double(i);
  return v[i] * (1 - f) + v[i + 1] * f;
}

// How strong the onsets half-way between the beats of a grid of this period
// are, compared with those on the beats (1 = as strong, 0 = nothing there).
double MidpointRatio(const std::vector<double>& env, double period) {
  const int bins = std::max(8, int(std::lround(period)));
  std::vector<double> sum(std::size_t(bins), 0.0);
  std::vector<int> count(std::size_t(bins), 0);
  for (std::size_t n = 0; n < env.size(); ++n) {
    const double phase = std::fmod(double(n), period) / period;
    const std::size_t b = std::min(std::size_t(bins - 1), std::size_t(phase * bins));
    sum[b] += env[n];
    ++count[b];
  }
  std::vector<double> hist(static_cast<std::size_t>(bins));
  for (int b = 0; b < bins; ++b)
    hist[std::size_t(b)] = count[std::size_t(b)] ? sum[std::size_t(b)] / count[std::size_t(b)] : 0;
  auto at = [&](int b) { return hist[std::size_t(((b % bins) + bins) % bins)]; };
  int peak = 0;
  for (int b = 1; b < bins; ++b)
    if (hist[std::size_t(b)] > hist[std::size_t(peak)]) peak = b;
  std::vector<double> sorted = hist;
  std::nth_element(sorted.begin(), sorted.begin() + bins / 2, sorted.end());
  const double median = sorted[std::size_t(bins / 2)];
  const double top = at(peak) - median;
  if (top <= 1e-12) return 0;
  double mid = 0;
  for (int d = -1; d <= 1; ++d) mid = std::max(mid, at(peak + bins / 2 + d));
  return std::max(0.0, mid - median) / top;
}

}  // namespace

double BpmDetect(const float* mono, std::int64_t frames, int sampleRate, int minBpm, int maxBpm,
                 const TBpmProgress& progress) {
  if (!mono || frames <= 0 || sampleRate <= 0) return Fail(ErrorIllegalParam), -1;
  if (minBpm <= 0) minBpm = DefaultMinBpm;
  if (maxBpm <= 0) maxBpm = DefaultMaxBpm;
  if (maxBpm < minBpm * 2 - 1) maxBpm = std::max(maxBpm, minBpm + 1);
  TDenormalGuard guard;
  TOnsetEnvelope onset(sampleRate);
  const std::int64_t chunk = sampleRate;
  for (std::int64_t done = 0; done < frames; done += chunk) {
    onset.Add(mono + done, std::min(chunk, frames - done));
    if (progress) progress(50.0 * double(std::min(frames, done + chunk)) / double(frames));
  }
  // The beat is carried by the low and middle bands (kick, snare, low instruments); the
  // cymbals of the top band mark subdivisions and would pull the grid to them.
  std::vector<double> env = onset.Finish(0b011);
  if (std::accumulate(env.begin(), env.end(), 0.0) < 1e-6 * double(env.size())) env = onset.Finish(0b111);
  const double fr = onset.FrameRate();
  if (env.size() < std::size_t(fr * 2)) return Fail(ErrorNotAvailable), -1;

  // Autocorrelation up to four beats of the slowest tempo, and a bit more.
  const int maxLag = std::min<int>(int(env.size() / 2), int(fr * 60.0 / 30.0 * 4) + 4);
  std::vector<double> ac(std::size_t(maxLag + 1), 0.0);
  for (int lag = 1; lag <= maxLag; ++lag) {
    double s = 0;
    const std::size_t n = env.size() - std::size_t(lag);
    for (std::size_t i = 0; i < n; ++i) s += env[i] * env[i + std::size_t(lag)];
    ac[std::size_t(lag)] = s / double(n);
    if (progress && lag % 64 == 0) progress(50.0 + 40.0 * lag / maxLag);
  }
  auto score = [&](double period) {
    double s = 0, w = 0;
    for (int k = 1; k * period <= maxLag - 1 && k <= 8; ++k) {
      s += Interp(ac, k * period);
      w += 1;
    }
    return w > 0 ? s / w : 0;
  };
  // Strongest period of the allowed range, wide enough to catch the octave either side.
  const double minPeriod = fr * 60.0 / maxBpm, maxPeriod = fr * 60.0 / minBpm;
  double best = minPeriod, bestScore = -1;
  for (double p = std::max(2.0, minPeriod * 0.98); p <= maxPeriod * 1.02 && p < maxLag; p += 0.25) {
    const double s = Interp(ac, p) + 0.5 * Interp(ac, 2 * p) + 0.25 * Interp(ac, 3 * p);
    if (s > bestScore) {
      bestScore = s;
      best = p;
    }
  }
  // A dotted period (three half beats) fits only every second multiple; the
  // true beat, two thirds of it, fits them all.
  if (score(best * 2 / 3) > score(best) * 1.1) best = best * 2 / 3;
  // Octave check on the beat grid.
  for (int step = 0; step < 3; ++step) {
    if (2 * best <= maxLag / 2.0 && MidpointRatio(env, 2 * best) < 0.3) {
      best *= 2;  // every second beat is weak: the beat is twice as long
      continue;
    }
    if (best / 2 >= 2 && MidpointRatio(env, best) > 0.5) {
      best /= 2;  // as much between the beats as on them: the beat is half as long
      continue;
    }
    break;
  }
  // Refine over as many beats as the lags reach.
  double refined = best, refinedScore = -1;
  for (double p = best * 0.97; p <= best * 1.03; p += best * 0.0005) {
    const double s = score(p);
    if (s > refinedScore) {
      refinedScore = s;
      refined = p;
    }
  }
  double bpm = 60.0 * fr / refined;
  // Fold into the range; a hair outside it (60 BPM measured as 59.99) stays.
  while (bpm < minBpm * 0.98 && bpm > 0) bpm *= 2;
  while (bpm > maxBpm * 1.02) bpm /= 2;
  if (progress) progress(100);
  Ok();
  return bpm;
}

double BpmDecodeGet(THandle stream, double startSec, double endSec, int minBpm, int maxBpm,
                    std::uint32_t flags, const TBpmProgress& progress) {
  TChannelInfo info;
  if (!ChannelGetInfo(stream, info)) return -1;
  if (!(info.flags & StreamDecode)) return Fail(ErrorDecodeOnly), -1;
  auto cleanup = [&] {
    if (flags & BpmFreeSource) {
      const int code = ErrorGetCode();
      StreamFree(stream);
      SetError(code);
    }
  };
  if (startSec < 0 || (endSec > 0 && endSec <= startSec)) {
    cleanup();
    return Fail(ErrorIllegalParam), -1;
  }
  const std::int64_t length = ChannelGetLength(stream);
  if (!ChannelSetPosition(stream, ChannelSeconds2Bytes(stream, startSec))) {
    cleanup();
    return Fail(ErrorPosition), -1;
  }
  std::int64_t wantFrames = endSec > 0 ? std::int64_t((endSec - startSec) * info.sampleRate) : -1;
  const std::int64_t expected = wantFrames > 0 ? wantFrames
                                : length > 0
                                    ? length / (4 * info.channels) - std::int64_t(startSec * info.sampleRate)
                                    : 0;
  std::vector<float> mono;
  if (expected > 0) mono.reserve(std::size_t(expected));
  std::vector<float> block(std::size_t(8192) * info.channels);
  while (wantFrames < 0 || std::int64_t(mono.size()) < wantFrames) {
    int frames = 8192;
    if (wantFrames > 0) frames = int(std::min<std::int64_t>(frames, wantFrames - std::int64_t(mono.size())));
    const int got = ChannelGetData(stream, block.data(), frames * 4 * info.channels);
    if (got <= 0) break;
    const int n = got / (4 * info.channels);
    for (int i = 0; i < n; ++i) {
      float s = 0;
      for (int c = 0; c < info.channels; ++c) s += block[std::size_t(i) * info.channels + c];
      mono.push_back(s / float(info.channels));
    }
    if (progress && expected > 0) progress(std::min(80.0, 80.0 * double(mono.size()) / double(expected)));
  }
  cleanup();
  const TBpmProgress tail =
      progress ? TBpmProgress([&](double p) { progress(80.0 + p * 0.2); }) : TBpmProgress();
  return BpmDetect(mono.data(), std::int64_t(mono.size()), info.sampleRate, minBpm, maxBpm, tail);
}

}  // namespace airvane::sound
