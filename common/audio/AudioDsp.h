#pragma once
// The sample-level routines of the playback channel: the pre-amplifier table,
// the gain stage and the automatic gain routine. They run on the mixer's
// threads over blocks of 32-bit float samples.
#include <array>
#include <cstddef>

#include "AudioTypes.h"

// Linear gain for every whole-decibel step from -31 to +31. The -31 step is
// 0.00001 and stands for mute rather than -31 dB.
class TPreAmpTable {
 public:
  static constexpr int MinDb = -31;
  static constexpr int MaxDb = 31;

  TPreAmpTable() { Build(); }
  void Build();
  double operator[](int db) const { return FGain[size_t(db - MinDb)]; }

 private:
  std::array<double, MaxDb - MinDb + 1> FGain{};
};

// Process-wide table read by every channel's gain stage.
extern TPreAmpTable PreAmpTable;

// Sum of the four offsets clamped to the table's range.
int GainStageDb(const TPreampData& preamp);
// Multiplies every sample by the table entry of the clamped sum.
void ApplyGainStage(float* samples, size_t count, const TPreampData& preamp);

// Resets the running state to unity gain and copies the preset.
void ResetAutoAmp(AUTOAMPSTUFF& state, const FX_AUTOAMPPRESET& preset);
// One block through the automatic gain routine; state carries over blocks.
void ApplyAutoAmp(AUTOAMPSTUFF& state, float* samples, size_t count);
