#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "AudioDsp.h"
#include "AudioErrors.h"

TEST(PreAmpTable, WholeDecibelStepsWithMuteAtTheBottom) {
  TPreAmpTable table;
  EXPECT_DOUBLE_EQ(table[0], 1.0);
  EXPECT_NEAR(table[6], 1.99526, 1e-5);
  EXPECT_NEAR(table[-30], 0.0316228, 1e-7);
  EXPECT_EQ(table[-31], 0.00001);
  EXPECT_NEAR(table[31], std::pow(10.0, 31.0 / 20.0), 1e-9);
  EXPECT_NEAR(table[-20], 0.1, 1e-12);
}

TEST(GainStage, SumOfOffsetsIsClampedToTheTable) {
  struct TCase {
    int gain, mute, mic, add;
    double factor;
  };
  const TCase cases[] = {
      {0, 0, 0, 0, 1.0},
      {-20, -20, 0, 0, 0.00001},                    // -40 dB is mute, not -40 dB
      {20, 10, 5, 5, std::pow(10.0, 31.0 / 20.0)},  // +40 dB stops at +31
      {-10, 0, 0, 4, std::pow(10.0, -6.0 / 20.0)},
      {0, -31, 0, 0, 0.00001},
      {INT32_MAX, INT32_MAX, 0, 0, std::pow(10.0, 31.0 / 20.0)},  // no wrap-around
  };
  for (const TCase& c : cases) {
    TPreampData preamp;
    preamp.Gain = c.gain;
    preamp.Mute = c.mute;
    preamp.Mic = c.mic;
    preamp.Add = c.add;
    std::vector<float> block = {0.5f, -0.25f, 1.0f};
    ApplyGainStage(block.data(), block.size(), preamp);
    const float f = float(c.factor);
    EXPECT_FLOAT_EQ(block[0], 0.5f * f) << c.gain << " " << c.mute;
    EXPECT_FLOAT_EQ(block[1], -0.25f * f);
    EXPECT_FLOAT_EQ(block[2], 1.0f * f);
  }
}

TEST(BassErrorText, KnownCodesAndTheRest) {
  struct TCase {
    int code;
    const char* text;
  };
  const TCase cases[] = {
      {2, "can't open the file/invalid server address"},
      {3, "can't find a free sound driver"},
      {5, "invalid handle"},
      {6, "unsupported sample format"},
      {20, "illegal parameter"},
      {23, "illegal device number"},
      {25, "illegal sample rate"},
      {27, "the stream is not a file stream"},
      {39, "a sufficient DirectX version is not installed"},
      {41, "unsupported file format"},
      {42, "unavailable speaker"},
      {44, "codec is not available/supported"},
      {2100, "invalid password"},
      {0, "No description"},
      {14, "No description"},
      {-1, "No description"},
  };
  for (const TCase& c : cases) EXPECT_EQ(BassErrorText(c.code), QString::fromLatin1(c.text)) << c.code;
}

namespace {

float RunAutoAmp(float startGain, float level, int samples, int delayB = 100) {
  AUTOAMPSTUFF s;
  ResetAutoAmp(s, FX_AUTOAMPPRESET{0.5f, 0.01f, 0.01f, 1.0f});
  s.gain = startGain;
  s.delay_b = delayB;
  std::vector<float> block(size_t(samples), level);
  ApplyAutoAmp(s, block.data(), block.size());
  return s.gain;
}

}  // namespace

// target 0.5, quiet level 0.01, rate 0.01, 100 samples between upward steps.
TEST(AutoAmp, ConvergesAsTheStepRulesSay) {
  struct TCase {
    const char* what;
    float startGain, level;
    int samples;
    double low, high;
  };
  const TCase cases[] = {
      // Quiet input: g' = g + rate*target/(level*g), so g^2 grows by about 0.2 per step:
      // after 100 steps g = sqrt(1 + 20 + 0.15).
      {"quiet, 100 steps", 1, 0.05f, 100 * 100, 4.58, 4.62},
      // ... until level*g reaches the target: g hovers just under 10.
      {"quiet, settled", 1, 0.05f, 100 * 1000, 9.9, 10.02},
      // Loud input: every sample at or above the target pulls the gain down by
      // 2*rate*m/target, so it settles just under target/level = 0.625.
      {"loud, settled", 1, 0.8f, 20000, 0.59, 0.636},
      // Nothing but digital silence: after one delay the gain snaps back to 1.
      {"silence, one delay", 3, 0.0f, 100, 1.0, 1.0},
      {"silence, not yet", 3, 0.0f, 99, 3.0, 3.0},
      // Below the quiet level but not silent: first step by target/high (0.5 -> 2.5),
      // then each further quiet step moves 10*rate of the way back to 1: 1 + 1.5*0.9^10.
      {"quiet level", 0.5f, 0.005f, 100 * 11, 1.52, 1.525},
      // A negative gain is treated as 0; with nothing heard the step sets 1.
      {"negative gain", -1, 0.5f, 100, 1.0, 1.0},
  };
  for (const TCase& c : cases) {
    const float g = RunAutoAmp(c.startGain, c.level, c.samples);
    EXPECT_GE(g, c.low) << c.what;
    EXPECT_LE(g, c.high) << c.what;
  }
}

TEST(AutoAmp, OutputIsClippedAndStateCarriesOverBlocks) {
  AUTOAMPSTUFF s;
  ResetAutoAmp(s, FX_AUTOAMPPRESET{0.5f, 0.01f, 0.01f, 1.0f});
  s.gain = 4;
  s.delay_b = 100;
  std::vector<float> block = {0.9f, -0.9f};
  ApplyAutoAmp(s, block.data(), block.size());
  EXPECT_EQ(block[0], 1.0f);
  EXPECT_EQ(block[1], -1.0f);
  // 4 - 2*0.01*3.6/0.5 = 3.856, then 3.856 - 2*0.01*3.4704/0.5.
  EXPECT_NEAR(s.gain, 3.856 - 0.138816, 1e-5);

  // Fifty samples in each of two blocks make one delay.
  AUTOAMPSTUFF t;
  ResetAutoAmp(t, FX_AUTOAMPPRESET{0.5f, 0.01f, 0.01f, 1.0f});
  t.delay_b = 100;
  std::vector<float> half(50, 0.05f);
  ApplyAutoAmp(t, half.data(), half.size());
  EXPECT_EQ(t.gain, 1.0f);
  half.assign(50, 0.05f);
  ApplyAutoAmp(t, half.data(), half.size());
  EXPECT_NEAR(t.gain, 1.1, 1e-6);
  EXPECT_NEAR(half[49], 0.05, 1e-7);  // the step applies from the next sample on
}
