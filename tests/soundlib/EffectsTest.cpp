#include <gtest/gtest.h>

#include <cmath>

#include "SoundLib.h"
#include "SoundTestUtil.h"

using namespace airvane::sound;
using namespace airvane::sound::test;

namespace {

constexpr int Rate = 44100;

// Runs a mono tone through whatever the caller puts on the stream; returns the output.
template <class TSetup>
std::vector<float> Process(const std::vector<float>& input, TSetup setup, int channels = 1) {
  const THandle h = StreamCreatePush(Rate, channels, StreamDecode);
  StreamPutData(h, input.data(), int(input.size() * 4), true);
  setup(h);
  std::vector<float> out = PullAll(h, 4096);
  StreamFree(h);
  return out;
}

double GainDb(const std::vector<float>& in, const std::vector<float>& out, std::size_t skip) {
  return 20 * std::log10(Rms(out.data() + skip, out.size() - skip) / Rms(in.data() + skip, in.size() - skip));
}

struct TEqCase {
  float centre, gain, octaves;
};
class PeakEq : public ::testing::TestWithParam<TEqCase> {};

TEST_P(PeakEq, GainAtCentreMatchesSetting) {
  const TEqCase c = GetParam();
  const auto in = Tone(Rate, 1, c.centre, 0.2, Rate);
  const auto out = Process(in, [&](THandle h) {
    const THandle fx = ChannelSetFx(h, TEffectType::PeakEq, 0);
    ASSERT_NE(fx, 0u);
    TPeakEqParams p;
    p.band = 0;
    p.centreHz = c.centre;
    p.gainDb = c.gain;
    p.bandwidthOctaves = c.octaves;
    ASSERT_TRUE(FxSetParameters(fx, p));
    // A second band far away changes nothing at this frequency.
    p.band = 1;
    p.centreHz = c.centre > 2000 ? 100 : 12000;
    p.gainDb = 12;
    ASSERT_TRUE(FxSetParameters(fx, p));
    TPeakEqParams back;
    back.band = 0;
    ASSERT_TRUE(FxGetParameters(fx, back));
    EXPECT_EQ(back.gainDb, c.gain);
  });
  EXPECT_NEAR(GainDb(in, out, Rate / 4), c.gain, 0.5);
}

INSTANTIATE_TEST_SUITE_P(Bands, PeakEq,
                         ::testing::Values(TEqCase{1000, 6, 1}, TEqCase{1000, -9, 1}, TEqCase{250, 12, 0.5f},
                                           TEqCase{4000, -15, 2}, TEqCase{8000, 3, 1}));

// Stereo through every band takes a faster path than other layouts: its
// output is the same as each channel through the bands on its own, across
// blocks of any size and while a gain glides.
TEST(PeakEq, StereoPathMatchesChannelByChannel) {
  const int frames = Rate / 2;
  const auto count = static_cast<std::size_t>(frames);
  std::vector<float> stereo(count * 2), left(count), right(count);
  std::uint32_t seed = 12345;
  for (int i = 0; i < frames; ++i) {
    seed = seed * 1664525u + 1013904223u;
    left[std::size_t(i)] = float(0.3 * std::sin(i * 0.05)) + float(int(seed >> 16) - 32768) / 400000.0f;
    right[std::size_t(i)] = float(0.2 * std::sin(i * 0.31 + 1));
    stereo[std::size_t(i) * 2] = left[std::size_t(i)];
    stereo[std::size_t(i) * 2 + 1] = right[std::size_t(i)];
  }
  const float centres[] = {31, 63, 125, 250, 500, 1000, 2000, 4000, 6000, 8000, 12000, 16000};
  auto run = [&](const std::vector<float>& in, int channels) {
    const THandle h = StreamCreatePush(Rate, channels, StreamDecode);
    StreamPutData(h, in.data(), int(in.size() * 4), true);
    const THandle fx = ChannelSetFx(h, TEffectType::PeakEq, 0);
    for (int b = 0; b < 12; ++b) {
      TPeakEqParams p;
      p.band = b;
      p.centreHz = centres[b];
      p.gainDb = float((b % 4) + 1) * (b % 2 ? -2.0f : 2.5f);
      FxSetParameters(fx, p);
    }
    std::vector<float> out;
    std::vector<float> block(std::size_t(5000) * channels);
    for (int size = 37, round = 0;; size = 37 + (size * 7 + 11) % 3000, ++round) {
      if (round == 20) {  // a gain changes midway and glides
        TPeakEqParams p;
        p.band = 5;
        p.centreHz = 1000;
        p.gainDb = -12;
        FxSetParameters(fx, p);
      }
      const int got = ChannelGetData(h, block.data(), size * channels * 4);
      if (got <= 0) break;
      out.insert(out.end(), block.begin(), block.begin() + got / 4);
    }
    StreamFree(h);
    return out;
  };
  const std::vector<float> both = run(stereo, 2), l = run(left, 1), r = run(right, 1);
  ASSERT_EQ(both.size(), stereo.size());
  ASSERT_EQ(l.size(), left.size());
  double worst = 0;
  for (int i = 0; i < frames; ++i) {
    worst = std::max(worst, double(std::fabs(both[std::size_t(i) * 2] - l[std::size_t(i)])));
    worst = std::max(worst, double(std::fabs(both[std::size_t(i) * 2 + 1] - r[std::size_t(i)])));
  }
  EXPECT_LT(worst, 1e-6);
}

TEST(Effects, LowPassAttenuatesAnOctaveAbove) {
  auto run = [](double freq) {
    const auto in = Tone(Rate, 1, freq, 0.3, Rate);
    const auto out = Process(in, [](THandle h) {
      const THandle fx = ChannelSetFx(h, TEffectType::LowPass, 0);
      TLowPassParams p;
      p.cutoffHz = 1000;
      p.resonance = 0.707f;
      ASSERT_TRUE(FxSetParameters(fx, p));
    });
    return GainDb(in, out, Rate / 10);
  };
  EXPECT_LT(run(2000), -10);
  EXPECT_NEAR(run(250), 0, 0.5);
}

// Parameters glide: a jump of the gain while a tone plays does not click.
TEST(Effects, ParameterChangeDoesNotClick) {
  const auto in = Tone(Rate, 1, 1000, 0.3, Rate);
  const THandle h = StreamCreatePush(Rate, 1, StreamDecode);
  StreamPutData(h, in.data(), int(in.size() * 4), true);
  const THandle fx = ChannelSetFx(h, TEffectType::PeakEq, 0);
  TPeakEqParams p;
  p.centreHz = 1000;
  p.gainDb = 0;
  FxSetParameters(fx, p);
  std::vector<float> out(Rate);
  ChannelGetData(h, out.data(), Rate / 2 * 4);
  p.gainDb = 15;
  FxSetParameters(fx, p);
  ChannelGetData(h, out.data() + Rate / 2, Rate / 2 * 4);
  const double sineStep = 2 * M_PI * 1000 / Rate;  // largest step of a unit sine per sample
  double worst = 0;
  for (int i = 1; i < Rate; ++i)
    worst = std::max(worst, double(std::abs(out[std::size_t(i)] - out[std::size_t(i - 1)])));
  // A step would jump by the whole gain difference; gliding keeps it to the sine's own slope.
  EXPECT_LT(worst, 0.3 * 5.7 * sineStep * 1.15);
  EXPECT_NEAR(GainDb(in, out, Rate * 3 / 4), 15, 0.5);
  StreamFree(h);
}

TEST(Effects, CompressorReducesLevelAboveThreshold) {
  const auto in = Tone(Rate, 1, 500, 0.5, Rate);  // peak -6 dBFS
  const auto out = Process(in, [](THandle h) {
    const THandle fx = ChannelSetFx(h, TEffectType::Compressor, 0);
    TCompressorParams p;
    p.thresholdDb = -20;
    p.ratio = 4;
    p.attackMs = 5;
    p.releaseMs = 100;
    ASSERT_TRUE(FxSetParameters(fx, p));
  });
  // 14 dB over the threshold at 4:1 leaves 3.5 dB over it: -16.5 dBFS peak, 10.5 dB less.
  EXPECT_NEAR(GainDb(in, out, Rate / 2), -10.5, 1.5);
}

TEST(Effects, EchoRepeatsAfterTheDelay) {
  std::vector<float> impulse(Rate, 0.0f);
  impulse[100] = 1;
  const auto out = Process(impulse, [](THandle h) {
    const THandle fx = ChannelSetFx(h, TEffectType::Echo, 0);
    TEchoParams p;
    p.wetDryMix = 50;
    p.feedback = 50;
    p.leftDelayMs = 100;
    p.rightDelayMs = 100;
    ASSERT_TRUE(FxSetParameters(fx, p));
  });
  const std::size_t d = Rate / 10;
  EXPECT_NEAR(out[100], 0.5, 1e-3);
  EXPECT_NEAR(out[100 + d], 0.5, 0.02);
  EXPECT_NEAR(out[100 + 2 * d], 0.25, 0.02);
  EXPECT_NEAR(out[100 + d / 2], 0, 1e-4);
}

TEST(Effects, Echo2AndReverbLeaveTails) {
  std::vector<float> impulse(Rate * 2, 0.0f);
  impulse[0] = 1;
  const auto echo = Process(impulse, [](THandle h) {
    const THandle fx = ChannelSetFx(h, TEffectType::Echo2, 0);
    TEcho2Params p;
    p.dryMix = 1;
    p.wetMix = 0.7f;
    p.feedback = 0.5f;
    p.delaySeconds = 0.25f;
    ASSERT_TRUE(FxSetParameters(fx, p));
  });
  EXPECT_NEAR(echo[Rate / 4], 0.7, 0.02);
  EXPECT_NEAR(echo[Rate / 2], 0.35, 0.02);
  const auto reverb = Process(impulse, [](THandle h) {
    const THandle fx = ChannelSetFx(h, TEffectType::Reverb, 0);
    TReverbParams p;
    p.reverbTimeMs = 500;
    ASSERT_TRUE(FxSetParameters(fx, p));
    p.reverbTimeMs = 5000;  // out of range
    EXPECT_FALSE(FxSetParameters(fx, p));
  });
  const double early = Rms(reverb.data() + Rate / 20, Rate / 10);
  const double late = Rms(reverb.data() + Rate, Rate / 10);  // two reverb times later: 120 dB down
  EXPECT_GT(early, 1e-3);
  EXPECT_LT(late, early * 1e-3);
}

TEST(Effects, VolumeEffectAndDspPriorities) {
  std::vector<float> ones(4096, 0.25f);
  const auto out = Process(ones, [](THandle h) {
    // Higher priority first: (x * 2) + 1, not (x + 1) * 2.
    ChannelSetDsp(
        h,
        [](float* s, int frames, int ch) {
          for (int i = 0; i < frames * ch; ++i) s[i] += 1;
        },
        5);
    ChannelSetDsp(
        h,
        [](float* s, int frames, int ch) {
          for (int i = 0; i < frames * ch; ++i) s[i] *= 2;
        },
        10);
    const THandle vol = ChannelSetFx(h, TEffectType::Volume, 1);
    TVolumeParams p;
    p.volume = 0.5f;
    ASSERT_TRUE(FxSetParameters(vol, p));
    const THandle gone = ChannelSetDsp(
        h, [](float* s, int, int) { s[0] = 99; }, 100);
    EXPECT_TRUE(ChannelRemoveDsp(h, gone));
    EXPECT_FALSE(ChannelRemoveFx(h, gone));
  });
  // The volume effect glides from 1 to 0.5 over the first block, then holds.
  EXPECT_NEAR(out.back(), (0.25f * 2 + 1) * 0.5f, 1e-6);
}

TEST(Tempo, TenPercentFasterShortensByOneOverOnePointOne) {
  const auto in = Tone(Rate * 5, 2, 440, 0.3, Rate);
  const THandle src = StreamCreatePush(Rate, 2, StreamDecode);
  StreamPutData(src, in.data(), int(in.size() * 4), true);
  const THandle tempo = TempoCreate(src, StreamDecode);
  ASSERT_NE(tempo, 0u);
  EXPECT_EQ(TempoGetSource(tempo), src);
  ASSERT_TRUE(ChannelSetAttribute(tempo, TAttribute::Tempo, 10));
  EXPECT_FALSE(ChannelSetAttribute(src, TAttribute::Tempo, 10));  // only tempo streams have it
  const auto out = PullAll(tempo);
  EXPECT_NEAR(double(out.size()) / double(in.size()), 1 / 1.1, 0.005 / 1.1);
  EXPECT_NEAR(Rms(out.data(), out.size()), 0.3 / std::sqrt(2.0), 0.03);
  StreamFree(tempo);  // frees the source with it
  EXPECT_FALSE(StreamFree(src));
}

// A pitch change alone keeps the length, and what the processor holds at the
// end is flushed out whole: the output never stops in the middle of the tone,
// it ends in the processor's own fade (and is never shorter than the input).
TEST(Tempo, PitchShiftedEndIsNotCut) {
  for (const float semitones : {-2.0f, -5.0f, -12.0f, 3.0f}) {
    SCOPED_TRACE(semitones);
    const auto in = Tone(Rate * 2, 2, 440, 0.3, Rate);
    const THandle src = StreamCreatePush(Rate, 2, StreamDecode);
    StreamPutData(src, in.data(), int(in.size() * 4), true);
    const THandle tempo = TempoCreate(src, StreamDecode);
    ASSERT_TRUE(ChannelSetAttribute(tempo, TAttribute::TempoPitch, semitones));
    const auto out = PullAll(tempo);
    std::size_t lastLoud = out.size() / 2;
    while (lastLoud > 0 && std::fabs(out[(lastLoud - 1) * 2]) < 0.1f) --lastLoud;
    std::printf("%+.0f semitones: %zu frames out of %zu in, the tone sounds to frame %zu\n", semitones,
                out.size() / 2, in.size() / 2, lastLoud);
    EXPECT_GE(out.size(), in.size());
    EXPECT_LT(lastLoud, out.size() / 2) << "the output stops while the tone still sounds";
    StreamFree(tempo);
  }
}

TEST(Tempo, PitchAndRateAttributes) {
  const auto in = Tone(Rate * 2, 1, 440, 0.3, Rate);
  const THandle src = StreamCreatePush(Rate, 1, StreamDecode);
  StreamPutData(src, in.data(), int(in.size() * 4), true);
  const THandle tempo = TempoCreate(src, StreamDecode);
  // Rate raised by half: 1.5 times as fast and higher, so two thirds of the length.
  ASSERT_TRUE(ChannelSetAttribute(tempo, TAttribute::TempoFrequency, Rate * 1.5f));
  const auto out = PullAll(tempo);
  EXPECT_NEAR(double(out.size()) / double(in.size()), 2.0 / 3.0, 0.01);
  StreamFree(tempo);
}

}  // namespace
