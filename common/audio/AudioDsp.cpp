#include "AudioDsp.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

TPreAmpTable PreAmpTable;

void TPreAmpTable::Build() {
  for (int db = MinDb; db <= MaxDb; ++db) FGain[size_t(db - MinDb)] = std::pow(10.0, db / 20.0);
  FGain[0] = 0.00001;
}

int GainStageDb(const TPreampData& preamp) {
  const int64_t sum = int64_t(preamp.Gain.load(std::memory_order_relaxed)) +
                      preamp.Mute.load(std::memory_order_relaxed) +
                      preamp.Mic.load(std::memory_order_relaxed) + preamp.Add.load(std::memory_order_relaxed);
  return int(std::clamp<int64_t>(sum, TPreAmpTable::MinDb, TPreAmpTable::MaxDb));
}

void ApplyGainStage(float* samples, size_t count, const TPreampData& preamp) {
  if (count == 0) return;
  const auto gain = float(PreAmpTable[GainStageDb(preamp)]);
  for (size_t i = 0; i < count; ++i) samples[i] *= gain;
}

void ResetAutoAmp(AUTOAMPSTUFF& state, const FX_AUTOAMPPRESET& preset) {
  state.gain = 1.0f;
  state.count = 0;
  state.high = 0;
  state.quiet = 0;
  state.target_lev = preset.target_lev;
  state.quiet_lev = preset.quiet_lev;
  state.rate = preset.rate;
  state.delay = preset.delay;
}

void ApplyAutoAmp(AUTOAMPSTUFF& s, float* samples, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const float v = samples[i];
    if (!(s.gain >= 0)) s.gain = 0;  // also catches NaN
    float o = v * s.gain;
    const float m = std::fabs(o);
    if (std::fabs(v) < s.quiet_lev) {
      if (s.quiet < INT32_MAX) ++s.quiet;  // hours of silence must not wrap the counter
    } else {
      s.quiet = 0;
    }
    if (m >= s.target_lev) {
      o = std::clamp(o, -1.0f, 1.0f);
      s.gain -= 2 * s.rate * m / s.target_lev;
      s.high = 0;
      s.count = 0;
    } else {
      s.high = std::max(s.high, m);
      ++s.count;
      if (s.count == s.delay_b) {
        if (s.quiet > s.delay_b)
          s.gain += 10 * s.rate * (1 - s.gain);
        else if (s.high != 0)
          s.gain += s.rate * s.target_lev / s.high;
        else
          s.gain = 1;
        s.high = 0;
        s.count = 0;
      }
    }
    samples[i] = o;
  }
}
