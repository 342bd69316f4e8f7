#pragma once
// The built-in effects. Each runs in place on interleaved float blocks on the
// render thread; parameter changes are glided, never applied as a step, so a
// change while playing does not click. Delay lines are sized at creation.
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "SoundLib.h"

namespace airvane::sound::detail {

constexpr int MaxChannels = 8;

inline bool ChannelSelected(int mask, int channel) { return mask == -1 || (mask >> channel) & 1; }

// Biquad coefficients after the well-known audio-EQ cookbook formulas, normalised by a0.
struct TBiquadCoeffs {
  double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
  static TBiquadCoeffs Peaking(double rate, double centre, double q, double gainDb);
  static TBiquadCoeffs LowPass(double rate, double cutoff, double q);
  // The filter's gain in dB at a frequency (for checks and displays).
  double MagnitudeDb(double rate, double freq) const;
};
// Q of a band given in octaves, for the given centre.
double QFromBandwidth(double rate, double centre, double octaves);

struct TBiquadState {
  double z1 = 0, z2 = 0;
  float Run(const TBiquadCoeffs& c, float x) {
    const double y = c.b0 * x + z1;
    z1 = c.b1 * x - c.a1 * y + z2;
    z2 = c.b2 * x - c.a2 * y;
    return float(y);
  }
};

class TEffect {
 public:
  TEffect(int rate, int channels) : FRate(rate), FChannels(channels) {}
  virtual ~TEffect() = default;
  virtual void Process(float* samples, int frames) = 0;
  virtual void Reset() = 0;
  virtual TEffectType Type() const = 0;

 protected:
  int FRate;
  int FChannels;
};

std::unique_ptr<TEffect> MakeEffect(TEffectType type, int rate, int channels);

class TPeakEqEffect final : public TEffect {
 public:
  typedef double TStereo __attribute__((vector_size(16)));
  using TEffect::TEffect;
  void Process(float* samples, int frames) override;
  void Reset() override;
  TEffectType Type() const override { return TEffectType::PeakEq; }
  bool Set(const TPeakEqParams& p);
  bool Get(TPeakEqParams& p) const;

 private:
  struct TBand {
    TPeakEqParams target;
    double targetQ = 1;
    double gainDb = 0, centre = 1000, q = 1;  // current, gliding towards target
    TBiquadCoeffs coeffs;
    std::array<TBiquadState, MaxChannels> state{};
    // Stereo through all channels: left and right state side by side, one
    // vector operation for both.
    TStereo z1{}, z2{};
    bool fresh = true;
  };
  std::vector<TBand> FBands;
};

class TLowPassEffect final : public TEffect {
 public:
  using TEffect::TEffect;
  void Process(float* samples, int frames) override;
  void Reset() override;
  TEffectType Type() const override { return TEffectType::LowPass; }
  bool Set(const TLowPassParams& p);
  bool Get(TLowPassParams& p) const {
    p = FTarget;
    return true;
  }

 private:
  TLowPassParams FTarget;
  double FCutoff = 2000, FQ = 0.707;
  bool FFresh = true;
  TBiquadCoeffs FCoeffs;
  std::array<TBiquadState, MaxChannels> FState{};
};

class TReverbEffect final : public TEffect {
 public:
  TReverbEffect(int rate, int channels);
  void Process(float* samples, int frames) override;
  void Reset() override;
  TEffectType Type() const override { return TEffectType::Reverb; }
  bool Set(const TReverbParams& p);
  bool Get(TReverbParams& p) const {
    p = FParams;
    return true;
  }

 private:
  struct TComb {
    std::vector<float> line;
    std::size_t pos = 0;
    float filter = 0;
  };
  struct TAllpass {
    std::vector<float> line;
    std::size_t pos = 0;
  };
  void Update();
  TReverbParams FParams;
  std::vector<std::array<TComb, 8>> FCombs;  // per output channel
  std::vector<std::array<TAllpass, 4>> FAllpasses;
  std::array<float, 8> FFeedback{};
  float FDamp = 0.2f;
  float FInGain = 1, FWet = 1;        // targets
  float FInGainNow = 1, FWetNow = 1;  // glided
};

class TEchoEffect final : public TEffect {
 public:
  TEchoEffect(int rate, int channels);
  void Process(float* samples, int frames) override;
  void Reset() override;
  TEffectType Type() const override { return TEffectType::Echo; }
  bool Set(const TEchoParams& p);
  bool Get(TEchoParams& p) const {
    p = FParams;
    return true;
  }

 private:
  TEchoParams FParams;
  std::vector<std::vector<float>> FLines;
  std::size_t FPos = 0;
  std::array<double, MaxChannels> FDelayNow{};  // samples, glided
  float FWetNow = 0.5f, FFeedbackNow = 0.5f;
  bool FFresh = true;  // the first parameters apply at once
};

class TEcho2Effect final : public TEffect {
 public:
  TEcho2Effect(int rate, int channels);
  void Process(float* samples, int frames) override;
  void Reset() override;
  TEffectType Type() const override { return TEffectType::Echo2; }
  bool Set(const TEcho2Params& p);
  bool Get(TEcho2Params& p) const {
    p = FParams;
    return true;
  }

 private:
  TEcho2Params FParams;
  std::vector<std::vector<float>> FLines;
  std::size_t FPos = 0;
  double FDelayNow = 0;
  float FDryNow = 1, FWetNow = 0.5f, FFeedbackNow = 0.5f;
  bool FFresh = true;  // the first parameters apply at once
};

class TCompressorEffect final : public TEffect {
 public:
  using TEffect::TEffect;
  void Process(float* samples, int frames) override;
  void Reset() override {
    FEnvDb = -120;
    FGainDb = 0;
  }
  TEffectType Type() const override { return TEffectType::Compressor; }
  bool Set(const TCompressorParams& p);
  bool Get(TCompressorParams& p) const {
    p = FParams;
    return true;
  }

 private:
  TCompressorParams FParams;
  double FEnvDb = -120;
  double FGainDb = 0;  // smoothed gain change
  double FMakeupNow = 1;
};

class TVolumeEffect final : public TEffect {
 public:
  using TEffect::TEffect;
  void Process(float* samples, int frames) override;
  void Reset() override {}
  TEffectType Type() const override { return TEffectType::Volume; }
  bool Set(const TVolumeParams& p);
  bool Get(TVolumeParams& p) const {
    p = FParams;
    return true;
  }

 private:
  TVolumeParams FParams;
  std::array<float, MaxChannels> FNow{1, 1, 1, 1, 1, 1, 1, 1};
};

// Flush-to-zero and denormals-are-zero for the scope: denormal numbers in
// decaying filters and delay lines slow the DSP by an order of magnitude.
class TDenormalGuard {
 public:
  TDenormalGuard();
  ~TDenormalGuard();
  TDenormalGuard(const TDenormalGuard&) = delete;
  TDenormalGuard& operator=(const TDenormalGuard&) = delete;

 private:
  unsigned FSaved = 0;
};

}  // namespace airvane::sound::detail
