#include "Effects.h"

#include <algorithm>
#include <cmath>
#include <complex>
#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace airvane::sound::detail {

namespace {

constexpr double Pi = 3.14159265358979323846;
// Parameters glide in steps of this many frames; coefficients are recomputed per step.
constexpr int GlideStep = 32;
// Fraction of the remaining distance a gliding parameter covers per step (about 10 ms at 44.1 kHz).
constexpr double GlideRate = 0.15;

double Glide(double now, double target) {
  const double next = now + (target - now) * GlideRate;
  return std::abs(next - target) < 1e-6 * std::max(1.0, std::abs(target)) ? target : next;
}

float DbToGain(float db) { return std::pow(10.0f, db / 20.0f); }

}  // namespace

TDenormalGuard::TDenormalGuard() {
#if defined(__SSE__)
  FSaved = _mm_getcsr();
  _mm_setcsr(FSaved | 0x8040);  // FTZ | DAZ
#endif
}
TDenormalGuard::~TDenormalGuard() {
#if defined(__SSE__)
  _mm_setcsr(FSaved);
#endif
}

TBiquadCoeffs TBiquadCoeffs::Peaking(double rate, double centre, double q, double gainDb) {
  const double a = std::pow(10.0, gainDb / 40.0);
  const double w0 = 2 * Pi * std::clamp(centre, 1.0, rate * 0.499) / rate;
  const double alpha = std::sin(w0) / (2 * std::max(q, 0.01));
  const double cs = std::cos(w0);
  const double a0 = 1 + alpha / a;
  TBiquadCoeffs c;
  c.b0 = (1 + alpha * a) / a0;
  c.b1 = -2 * cs / a0;
  c.b2 = (1 - alpha * a) / a0;
  c.a1 = -2 * cs / a0;
  c.a2 = (1 - alpha / a) / a0;
  return c;
}

TBiquadCoeffs TBiquadCoeffs::LowPass(double rate, double cutoff, double q) {
  const double w0 = 2 * Pi * std::clamp(cutoff, 1.0, rate * 0.499) / rate;
  const double alpha = std::sin(w0) / (2 * std::max(q, 0.01));
  const double cs = std::cos(w0);
  const double a0 = 1 + alpha;
  TBiquadCoeffs c;
  c.b0 = (1 - cs) / 2 / a0;
  c.b1 = (1 - cs) / a0;
  c.b2 = (1 - cs) / 2 / a0;
  c.a1 = -2 * cs / a0;
  c.a2 = (1 - alpha) / a0;
  return c;
}

double TBiquadCoeffs::MagnitudeDb(double rate, double freq) const {
  const std::complex<double> z = std::polar(1.0, -2 * Pi * freq / rate);
  const std::complex<double> h = (b0 + b1 * z + b2 * z * z) / (1.0 + a1 * z + a2 * z * z);
  return 20 * std::log10(std::abs(h));
}

double QFromBandwidth(double rate, double centre, double octaves) {
  // The cookbook's bandwidth relation: 1/Q = 2 sinh(ln2/2 * BW * w0/sin w0).
  const double w0 = 2 * Pi * std::clamp(centre, 1.0, rate * 0.499) / rate;
  const double x = std::log(2.0) / 2 * std::max(octaves, 0.01) * w0 / std::sin(w0);
  return 1 / (2 * std::sinh(x));
}

std::unique_ptr<TEffect> MakeEffect(TEffectType type, int rate, int channels) {
  switch (type) {
    case TEffectType::PeakEq:
      return std::make_unique<TPeakEqEffect>(rate, channels);
    case TEffectType::Reverb:
      return std::make_unique<TReverbEffect>(rate, channels);
    case TEffectType::Echo:
      return std::make_unique<TEchoEffect>(rate, channels);
    case TEffectType::Echo2:
      return std::make_unique<TEcho2Effect>(rate, channels);
    case TEffectType::Compressor:
      return std::make_unique<TCompressorEffect>(rate, channels);
    case TEffectType::Volume:
      return std::make_unique<TVolumeEffect>(rate, channels);
    case TEffectType::LowPass:
      return std::make_unique<TLowPassEffect>(rate, channels);
  }
  return nullptr;
}

// ---------------------------------------------------------------- peaking EQ

bool TPeakEqEffect::Set(const TPeakEqParams& p) {
  if (p.band < 0 || p.band > 63 || p.centreHz <= 0 || p.centreHz >= FRate / 2.0 || p.gainDb < -60 ||
      p.gainDb > 60 || (p.q <= 0 && p.bandwidthOctaves <= 0))
    return false;
  if (std::size_t(p.band) >= FBands.size()) FBands.resize(std::size_t(p.band) + 1);
  TBand& b = FBands[std::size_t(p.band)];
  b.target = p;
  b.targetQ = p.q > 0 ? p.q : QFromBandwidth(FRate, p.centreHz, p.bandwidthOctaves);
  return true;
}

bool TPeakEqEffect::Get(TPeakEqParams& p) const {
  if (p.band < 0 || std::size_t(p.band) >= FBands.size()) return false;
  p = FBands[std::size_t(p.band)].target;
  return true;
}

void TPeakEqEffect::Reset() {
  for (TBand& b : FBands) {
    b.state = {};
    b.z1 = b.z2 = TStereo{};
  }
}

void TPeakEqEffect::Process(float* samples, int frames) {
  // All bands in one pass over the samples (several times faster than one
  // pass per band), each sample through the bands in order.
  std::array<TBand*, 64> active{};
  for (int start = 0, end = 0; start < frames; start = end) {
    std::size_t count = 0;
    bool allChannels = true;
    bool gliding = false;
    for (TBand& b : FBands) {
      const double targetQ = b.targetQ;
      if (b.fresh) {
        b.gainDb = b.target.gainDb;
        b.centre = b.target.centreHz;
        b.q = targetQ;
        b.coeffs = TBiquadCoeffs::Peaking(FRate, b.centre, b.q, b.gainDb);
        b.fresh = false;
      } else if (b.gainDb != b.target.gainDb || b.centre != b.target.centreHz || b.q != targetQ) {
        b.gainDb = Glide(b.gainDb, b.target.gainDb);
        b.centre = Glide(b.centre, b.target.centreHz);
        b.q = Glide(b.q, targetQ);
        b.coeffs = TBiquadCoeffs::Peaking(FRate, b.centre, b.q, b.gainDb);
        gliding = true;
      }
      if (b.gainDb == 0 && b.target.gainDb == 0) continue;  // a flat band passes unchanged
      allChannels = allChannels && b.target.channels == -1;
      active[count++] = &b;
    }
    // While a band glides its coefficients move every GlideStep samples; else the block is one piece.
    end = gliding ? std::min(frames, start + GlideStep) : frames;
    if (count == 0) continue;
    if (FChannels == 2 && allChannels) {
      // Stereo, as a wavefront: band k works on sample i - k while band k - 1
      // works on sample i - k + 1, so the recursions of all bands are in flight
      // together instead of each waiting for the band before it on the same
      // sample. Every chunk fills and drains the front, so no sample is delayed.
      const int n = end - start;
      const int bands = int(count);
      // The bands' coefficients and state side by side for the pass.
      double b0[64], b1[64], b2[64], a2[64];
      TStereo z1[64], z2[64], carry[64];
      for (int k = 0; k < bands; ++k) {
        const TBand& b = *active[std::size_t(k)];
        b0[k] = b.coeffs.b0;
        b1[k] = b.coeffs.b1;
        b2[k] = b.coeffs.b2;
        a2[k] = b.coeffs.a2;
        z1[k] = b.z1;
        z2[k] = b.z2;
      }
      float* base = samples + std::size_t(start) * 2;
      for (int i = 0; i < n + bands - 1; ++i) {
        const int low = std::max(0, i - n + 1);
        for (int k = std::min(bands - 1, i); k >= low; --k) {
          const TStereo x =
              k == 0 ? TStereo{double(base[std::size_t(i) * 2]), double(base[std::size_t(i) * 2 + 1])}
                     : carry[k - 1];
          // A peaking filter has b1 = a1, which saves a multiplication.
          const TStereo y = b0[k] * x + z1[k];
          z1[k] = b1[k] * (x - y) + z2[k];
          z2[k] = b2[k] * x - a2[k] * y;
          carry[k] = y;
        }
        if (i >= bands - 1) {
          const std::size_t at = std::size_t(i - bands + 1) * 2;
          base[at] = float(carry[bands - 1][0]);
          base[at + 1] = float(carry[bands - 1][1]);
        }
      }
      for (int k = 0; k < bands; ++k) {
        active[std::size_t(k)]->z1 = z1[k];
        active[std::size_t(k)]->z2 = z2[k];
      }
      continue;
    }
    for (int i = start; i < end; ++i) {
      float* frame = samples + std::size_t(i) * FChannels;
      for (int c = 0; c < FChannels; ++c) {
        float v = frame[c];
        for (std::size_t k = 0; k < count; ++k) {
          TBand& b = *active[k];
          if (ChannelSelected(b.target.channels, c)) v = b.state[std::size_t(c)].Run(b.coeffs, v);
        }
        frame[c] = v;
      }
    }
  }
}

// ---------------------------------------------------------------- low-pass

bool TLowPassEffect::Set(const TLowPassParams& p) {
  if (p.cutoffHz <= 0 || p.resonance <= 0) return false;
  FTarget = p;
  FTarget.cutoffHz = std::min<float>(p.cutoffHz, float(FRate) * 0.49f);
  return true;
}

void TLowPassEffect::Reset() { FState = {}; }

void TLowPassEffect::Process(float* samples, int frames) {
  if (FFresh) {
    FCutoff = FTarget.cutoffHz;
    FQ = FTarget.resonance;
    FCoeffs = TBiquadCoeffs::LowPass(FRate, FCutoff, FQ);
    FFresh = false;
  }
  for (int start = 0; start < frames; start += GlideStep) {
    if (FCutoff != FTarget.cutoffHz || FQ != FTarget.resonance) {
      FCutoff = Glide(FCutoff, FTarget.cutoffHz);
      FQ = Glide(FQ, FTarget.resonance);
      FCoeffs = TBiquadCoeffs::LowPass(FRate, FCutoff, FQ);
    }
    const int end = std::min(frames, start + GlideStep);
    for (int c = 0; c < FChannels; ++c) {
      if (!ChannelSelected(FTarget.channels, c)) continue;
      TBiquadState& s = FState[std::size_t(c)];
      for (int i = start; i < end; ++i) {
        float& v = samples[std::size_t(i) * FChannels + c];
        v = s.Run(FCoeffs, v);
      }
    }
  }
}

// ---------------------------------------------------------------- reverb

namespace {
// Comb and all-pass lengths in samples at 44.1 kHz (mutually prime); the
// second channel is spread by a few samples for width.
constexpr std::array<int, 8> CombTuning = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
constexpr std::array<int, 4> AllpassTuning = {556, 441, 341, 225};
constexpr int StereoSpread = 23;
}  // namespace

TReverbEffect::TReverbEffect(int rate, int channels) : TEffect(rate, channels) {
  const double scale = rate / 44100.0;
  FCombs.resize(std::size_t(channels));
  FAllpasses.resize(std::size_t(channels));
  for (int c = 0; c < channels; ++c) {
    const int spread = (c % 2) * StereoSpread;
    for (std::size_t k = 0; k < 8; ++k)
      FCombs[std::size_t(c)][k].line.assign(std::size_t(std::max(1.0, (CombTuning[k] + spread) * scale)),
                                            0.0f);
    for (std::size_t k = 0; k < 4; ++k)
      FAllpasses[std::size_t(c)][k].line.assign(
          std::size_t(std::max(1.0, (AllpassTuning[k] + spread) * scale)), 0.0f);
  }
  Update();
  FInGainNow = FInGain;
  FWetNow = FWet;
}

bool TReverbEffect::Set(const TReverbParams& p) {
  if (p.inputGainDb < -96 || p.inputGainDb > 0 || p.reverbMixDb < -96 || p.reverbMixDb > 0 ||
      p.reverbTimeMs < 0.001f || p.reverbTimeMs > 3000 || p.highFreqRtRatio < 0.001f ||
      p.highFreqRtRatio > 0.999f)
    return false;
  FParams = p;
  Update();
  return true;
}

void TReverbEffect::Update() {
  // Each comb's feedback gives a 60 dB decay after the reverb time.
  const double t = FParams.reverbTimeMs / 1000.0;
  for (std::size_t k = 0; k < 8; ++k) {
    const double delay = CombTuning[k] / 44100.0;
    FFeedback[k] = float(std::pow(10.0, -3.0 * delay / t));
  }
  FDamp = float(std::clamp(1.0 - FParams.highFreqRtRatio, 0.0, 0.95) * 0.5);
  FInGain = DbToGain(FParams.inputGainDb);
  FWet = FParams.reverbMixDb <= -96 ? 0.0f : DbToGain(FParams.reverbMixDb) * 0.25f;
}

void TReverbEffect::Reset() {
  for (auto& ch : FCombs)
    for (TComb& c : ch) {
      std::fill(c.line.begin(), c.line.end(), 0.0f);
      c.filter = 0;
    }
  for (auto& ch : FAllpasses)
    for (TAllpass& a : ch) std::fill(a.line.begin(), a.line.end(), 0.0f);
}

void TReverbEffect::Process(float* samples, int frames) {
  for (int i = 0; i < frames; ++i) {
    if ((i & (GlideStep - 1)) == 0) {
      FInGainNow = float(Glide(FInGainNow, FInGain));
      FWetNow = float(Glide(FWetNow, FWet));
    }
    float* frame = samples + std::size_t(i) * FChannels;
    float mono = 0;
    for (int c = 0; c < FChannels; ++c) mono += frame[c];
    mono = mono / float(FChannels) * FInGainNow;
    for (int c = 0; c < FChannels; ++c) {
      float out = 0;
      for (std::size_t k = 0; k < 8; ++k) {
        TComb& cb = FCombs[std::size_t(c)][k];
        const float y = cb.line[cb.pos];
        cb.filter = y * (1 - FDamp) + cb.filter * FDamp;
        cb.line[cb.pos] = mono + cb.filter * FFeedback[k];
        if (++cb.pos == cb.line.size()) cb.pos = 0;
        out += y;
      }
      for (TAllpass& ap : FAllpasses[std::size_t(c)]) {
        const float buf = ap.line[ap.pos];
        const float y = buf - out;
        ap.line[ap.pos] = out + buf * 0.5f;
        if (++ap.pos == ap.line.size()) ap.pos = 0;
        out = y;
      }
      frame[c] = frame[c] * FInGainNow + out * FWetNow;
    }
  }
}

// ---------------------------------------------------------------- echo

namespace {
float ReadDelay(const std::vector<float>& line, std::size_t writePos, double delay) {
  const std::size_t n = line.size();
  const double readPos = double(writePos) + double(n) - delay;
  const std::size_t i0 = std::size_t(readPos) % n;
  const std::size_t i1 = (i0 + 1) % n;
  const float frac = float(readPos - std::floor(readPos));
  return line[i0] + (line[i1] - line[i0]) * frac;
}
}  // namespace

TEchoEffect::TEchoEffect(int rate, int channels) : TEffect(rate, channels) {
  FLines.assign(std::size_t(channels), std::vector<float>(std::size_t(rate * 2 + 4), 0.0f));
  Set(FParams);
  for (int c = 0; c < channels && c < MaxChannels; ++c)
    FDelayNow[std::size_t(c)] = (c % 2 ? FParams.rightDelayMs : FParams.leftDelayMs) * FRate / 1000.0;
  FWetNow = FParams.wetDryMix / 100;
  FFeedbackNow = FParams.feedback / 100;
}

bool TEchoEffect::Set(const TEchoParams& p) {
  if (p.wetDryMix < 0 || p.wetDryMix > 100 || p.feedback < 0 || p.feedback > 100 || p.leftDelayMs < 1 ||
      p.leftDelayMs > 2000 || p.rightDelayMs < 1 || p.rightDelayMs > 2000)
    return false;
  FParams = p;
  return true;
}

void TEchoEffect::Reset() {
  for (auto& l : FLines) std::fill(l.begin(), l.end(), 0.0f);
}

void TEchoEffect::Process(float* samples, int frames) {
  const float wet = FParams.wetDryMix / 100, fb = FParams.feedback / 100;
  if (FFresh) {
    for (int c = 0; c < FChannels && c < MaxChannels; ++c)
      FDelayNow[std::size_t(c)] = (c % 2 ? FParams.rightDelayMs : FParams.leftDelayMs) * FRate / 1000.0;
    FWetNow = wet;
    FFeedbackNow = fb;
    FFresh = false;
  }
  std::array<float, MaxChannels> delayed{};
  for (int i = 0; i < frames; ++i) {
    if ((i & (GlideStep - 1)) == 0) {
      FWetNow = float(Glide(FWetNow, wet));
      FFeedbackNow = float(Glide(FFeedbackNow, fb));
    }
    float* frame = samples + std::size_t(i) * FChannels;
    for (int c = 0; c < FChannels; ++c) {
      const double target = (c % 2 ? FParams.rightDelayMs : FParams.leftDelayMs) * FRate / 1000.0;
      double& d = FDelayNow[std::size_t(c)];
      d += (target - d) * 0.0005;  // delay changes glide, so they bend the pitch briefly instead of clicking
      delayed[std::size_t(c)] = ReadDelay(FLines[std::size_t(c)], FPos, d);
    }
    for (int c = 0; c < FChannels; ++c) {
      // With pan delay the repeats cross to the other channel.
      const int from = FParams.panDelay && FChannels >= 2 ? (c ^ 1) : c;
      FLines[std::size_t(c)][FPos] = frame[c] + delayed[std::size_t(from)] * FFeedbackNow;
      frame[c] = frame[c] * (1 - FWetNow) + delayed[std::size_t(c)] * FWetNow;
    }
    if (++FPos == FLines[0].size()) FPos = 0;
  }
}

TEcho2Effect::TEcho2Effect(int rate, int channels) : TEffect(rate, channels) {
  FLines.assign(std::size_t(channels), std::vector<float>(std::size_t(rate * 6 + 4), 0.0f));
  FDelayNow = FParams.delaySeconds * rate;
}

bool TEcho2Effect::Set(const TEcho2Params& p) {
  if (p.delaySeconds < 0 || p.delaySeconds > 6 || p.feedback < -1 || p.feedback > 1) return false;
  FParams = p;
  return true;
}

void TEcho2Effect::Reset() {
  for (auto& l : FLines) std::fill(l.begin(), l.end(), 0.0f);
}

void TEcho2Effect::Process(float* samples, int frames) {
  const double target = std::max(1.0, double(FParams.delaySeconds) * FRate);
  if (FFresh) {
    FDelayNow = target;
    FDryNow = FParams.dryMix;
    FWetNow = FParams.wetMix;
    FFeedbackNow = FParams.feedback;
    FFresh = false;
  }
  for (int i = 0; i < frames; ++i) {
    if ((i & (GlideStep - 1)) == 0) {
      FDryNow = float(Glide(FDryNow, FParams.dryMix));
      FWetNow = float(Glide(FWetNow, FParams.wetMix));
      FFeedbackNow = float(Glide(FFeedbackNow, FParams.feedback));
    }
    FDelayNow += (target - FDelayNow) * 0.0005;
    float* frame = samples + std::size_t(i) * FChannels;
    for (int c = 0; c < FChannels; ++c) {
      auto& line = FLines[std::size_t(c)];
      if (!ChannelSelected(FParams.channels, c)) continue;
      const float d = ReadDelay(line, FPos, std::max(1.0, FDelayNow));
      line[FPos] = frame[c] + d * FFeedbackNow;
      frame[c] = frame[c] * FDryNow + d * FWetNow;
    }
    if (++FPos == FLines[0].size()) FPos = 0;
  }
}

// ---------------------------------------------------------------- compressor

bool TCompressorEffect::Set(const TCompressorParams& p) {
  if (p.ratio < 1 || p.attackMs < 0.01f || p.attackMs > 1000 || p.releaseMs < 0.01f || p.releaseMs > 5000 ||
      p.thresholdDb > 0)
    return false;
  FParams = p;
  return true;
}

void TCompressorEffect::Process(float* samples, int frames) {
  // Feed-forward: a peak detector on the loudest selected channel drives one
  // gain for all of them, so the stereo image stays put.
  const double attack = std::exp(-1.0 / (FParams.attackMs * 0.001 * FRate));
  const double release = std::exp(-1.0 / (FParams.releaseMs * 0.001 * FRate));
  const double slope = 1 - 1 / FParams.ratio;
  const double makeup = std::pow(10.0, FParams.gainDb / 20.0);
  for (int i = 0; i < frames; ++i) {
    if ((i & (GlideStep - 1)) == 0) FMakeupNow = Glide(FMakeupNow, makeup);
    float* frame = samples + std::size_t(i) * FChannels;
    float peak = 0;
    for (int c = 0; c < FChannels; ++c)
      if (ChannelSelected(FParams.channels, c)) peak = std::max(peak, std::abs(frame[c]));
    const double levelDb = peak > 1e-6f ? 20 * std::log10(double(peak)) : -120.0;
    FEnvDb = levelDb > FEnvDb ? attack * FEnvDb + (1 - attack) * levelDb
                              : release * FEnvDb + (1 - release) * levelDb;
    const double over = FEnvDb - FParams.thresholdDb;
    FGainDb = over > 0 ? -over * slope : 0;
    const float g = float(std::pow(10.0, FGainDb / 20.0) * FMakeupNow);
    for (int c = 0; c < FChannels; ++c)
      if (ChannelSelected(FParams.channels, c)) frame[c] *= g;
  }
}

// ---------------------------------------------------------------- volume

bool TVolumeEffect::Set(const TVolumeParams& p) {
  if (p.channel < 0 || p.channel > FChannels || p.volume < 0) return false;
  FParams = p;
  return true;
}

void TVolumeEffect::Process(float* samples, int frames) {
  for (int c = 0; c < FChannels && c < MaxChannels; ++c) {
    if (FParams.channel != 0 && FParams.channel != c + 1) continue;
    float& now = FNow[std::size_t(c)];
    const float target = FParams.volume;
    const float step = (target - now) / float(std::max(frames, 1));
    for (int i = 0; i < frames; ++i) {
      now += step;
      samples[std::size_t(i) * FChannels + c] *= now;
    }
    now = target;
  }
}

}  // namespace airvane::sound::detail
