#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "MediaFixtures.h"
#include "SoundLib.h"
#include "SoundTestUtil.h"

using namespace airvane::sound;
using namespace airvane::sound::test;

namespace {

// A decode-only push stream holding the whole signal.
THandle PushOf(const std::vector<float>& samples, int rate, int channels) {
  const THandle h = StreamCreatePush(rate, channels, StreamDecode);
  EXPECT_NE(h, 0u);
  StreamPutData(h, samples.data(), int(samples.size() * 4), true);
  return h;
}

std::vector<float> PullFrames(THandle h, int frames, int channels) {
  std::vector<float> out(std::size_t(frames) * channels, -9.0f);
  const int got = ChannelGetData(h, out.data(), int(out.size() * 4));
  EXPECT_EQ(got, int(out.size() * 4));
  return out;
}

// Many channels are mixed on several threads; the sound is the same as on one
// (up to the order of the float sums), effects and the end of each channel included.
TEST(Mixer, SharedOutOverThreadsSoundsTheSame) {
  const int rate = 44100;
  auto mixOnce = [&](int threads) {
    EXPECT_TRUE(SetConfig(TConfig::UpdateThreads, threads));
    const THandle mixer = MixerStreamCreate(48000, 2, StreamDecode | MixerEndWhenEmpty);
    for (int k = 0; k < 12; ++k) {
      const THandle h = PushOf(Tone(rate / 2 + 997 * k, 2, 200 + 50 * k, 0.05, rate), rate, 2);
      const THandle eq = ChannelSetFx(h, TEffectType::PeakEq, 60);
      TPeakEqParams p;
      p.centreHz = 1000;
      p.gainDb = 6;
      FxSetParameters(eq, p);
      EXPECT_TRUE(MixerAddChannel(mixer, h, MixerAutoFree | MixerNoRampIn));
    }
    std::vector<float> all = PullAll(mixer, 4096);
    StreamFree(mixer);
    return all;
  };
  const std::vector<float> serial = mixOnce(1);
  const std::vector<float> parallel = mixOnce(4);
  SetConfig(TConfig::UpdateThreads, 1);
  ASSERT_EQ(parallel.size(), serial.size());
  ASSERT_GT(serial.size(), std::size_t(48000));
  double worst = 0;
  for (std::size_t i = 0; i < serial.size(); ++i)
    worst = std::max(worst, double(std::fabs(serial[i] - parallel[i])));
  EXPECT_LT(worst, 1e-6);
  EXPECT_FALSE(SetConfig(TConfig::UpdateThreads, 0));
}

TEST(Mixer, TwoTonesSum) {
  const int rate = 44100;
  const auto a = Tone(rate, 2, 440, 0.3, rate);
  const auto b = Tone(rate, 2, 1000, 0.2, rate);
  const THandle mixer = MixerStreamCreate(rate, 2, StreamDecode);
  ASSERT_NE(mixer, 0u);
  const THandle ha = PushOf(a, rate, 2), hb = PushOf(b, rate, 2);
  ASSERT_TRUE(MixerAddChannel(mixer, ha, MixerNoRampIn));
  ASSERT_TRUE(MixerAddChannel(mixer, hb, MixerNoRampIn | MixerAutoFree));
  EXPECT_EQ(MixerChannelGetMixer(ha), mixer);
  const auto out = PullFrames(mixer, 20000, 2);
  double worst = 0;
  for (std::size_t i = 0; i < out.size(); ++i)
    worst = std::max(worst, double(std::abs(out[i] - (a[i] + b[i]))));
  EXPECT_LT(worst, 1e-6);
  // A channel added a second time is refused; an already-mixed channel cannot go elsewhere.
  EXPECT_FALSE(MixerAddChannel(mixer, ha, 0));
  EXPECT_EQ(ErrorGetCode(), ErrorAlready);
  StreamFree(mixer);  // frees hb with it (auto-free), leaves ha
  EXPECT_EQ(ChannelGetLength(hb), -1);
  EXPECT_EQ(ErrorGetCode(), ErrorHandle);
  EXPECT_EQ(MixerChannelGetMixer(ha), 0u);
  EXPECT_TRUE(StreamFree(ha));
}

TEST(Mixer, PausingOneChannelSilencesOnlyIt) {
  const int rate = 44100;
  const auto a = Tone(rate * 2, 1, 300, 0.3, rate);
  const auto b = Tone(rate * 2, 1, 700, 0.3, rate);
  const THandle mixer = MixerStreamCreate(rate, 1, StreamDecode);
  const THandle ha = PushOf(a, rate, 1), hb = PushOf(b, rate, 1);
  ASSERT_TRUE(MixerAddChannel(mixer, ha, MixerNoRampIn));
  ASSERT_TRUE(MixerAddChannel(mixer, hb, MixerNoRampIn | MixerPaused));  // start paused
  EXPECT_EQ(ChannelIsActive(hb), TActive::Paused);
  auto out = PullFrames(mixer, 1000, 1);
  for (int i = 0; i < 1000; ++i) ASSERT_NEAR(out[std::size_t(i)], a[std::size_t(i)], 1e-6);
  EXPECT_EQ(ChannelGetPosition(hb), 0);  // a paused channel does not advance
  MixerChannelFlags(hb, 0, MixerPaused);
  out = PullFrames(mixer, 1000, 1);
  for (int i = 0; i < 1000; ++i)
    ASSERT_NEAR(out[std::size_t(i)], a[std::size_t(1000 + i)] + b[std::size_t(i)], 1e-6);
  MixerChannelFlags(ha, MixerPaused, MixerPaused);
  out = PullFrames(mixer, 1000, 1);
  for (int i = 0; i < 1000; ++i) ASSERT_NEAR(out[std::size_t(i)], b[std::size_t(1000 + i)], 1e-6);
  EXPECT_EQ(ChannelGetPosition(ha), 2000 * 4);
  // Removing a channel leaves the other playing.
  EXPECT_TRUE(MixerRemoveChannel(hb));
  MixerChannelFlags(ha, 0, MixerPaused);
  out = PullFrames(mixer, 100, 1);
  for (int i = 0; i < 100; ++i) ASSERT_NEAR(out[std::size_t(i)], a[std::size_t(2000 + i)], 1e-6);
  StreamFree(mixer);
  StreamFree(ha);
  StreamFree(hb);
}

TEST(Mixer, SplitterFeedsTwoOutputsTheSameSamples) {
  const int rate = 44100;
  const auto a = Tone(rate, 2, 523, 0.4, rate);
  const THandle mixer = MixerStreamCreate(rate, 2, StreamDecode | MixerEndWhenEmpty);
  const THandle ha = PushOf(a, rate, 2);
  ASSERT_TRUE(MixerAddChannel(mixer, ha, MixerNoRampIn | MixerAutoFree));
  const THandle s1 = SplitStreamCreate(mixer, StreamDecode);
  const THandle s2 = SplitStreamCreate(mixer, StreamDecode);
  ASSERT_NE(s1, 0u);
  ASSERT_NE(s2, 0u);
  // Different block sizes, interleaved: both see every sample once, in order.
  std::vector<float> got1, got2, block(4096);
  while (got1.size() < 30000 || got2.size() < 30000) {
    int n = ChannelGetData(s1, block.data(), 700 * 8);
    got1.insert(got1.end(), block.begin(), block.begin() + std::max(n, 0) / 4);
    n = ChannelGetData(s2, block.data(), 1234 * 8);
    got2.insert(got2.end(), block.begin(), block.begin() + std::max(n, 0) / 4);
  }
  const std::size_t common = std::min(got1.size(), got2.size());
  for (std::size_t i = 0; i < common; ++i) {
    ASSERT_FLOAT_EQ(got1[i], got2[i]) << i;
    ASSERT_NEAR(got1[i], a[i], 1e-6) << i;
  }
  // A splitter of a playback stream is refused.
  EXPECT_EQ(SplitStreamCreate(s1 + 1000, 0), 0u);
  StreamFree(s1);
  StreamFree(s2);
  StreamFree(mixer);
}

// A 5.1 file folded onto a stereo mixer: centre and rears at -3 dB, LFE left out, normalised.
TEST(Mixer, DownmixesSurroundToStereo) {
  QTemporaryDir dir;
  const QString path = dir.filePath("surround.flac");
  airvane::test::TSignal s;
  s.sampleRate = 48000;
  s.channels = 6;
  const int frames = 48000;
  const double freqs[6] = {200, 300, 450, 60, 700, 900};
  s.samples.resize(std::size_t(frames) * 6);
  for (int i = 0; i < frames; ++i)
    for (int c = 0; c < 6; ++c)
      s.samples[std::size_t(i) * 6 + c] = float(0.3 * std::sin(2 * M_PI * freqs[c] * i / 48000));
  ASSERT_TRUE(airvane::test::EncodeAudio(path, s));

  const THandle direct = StreamCreateFile(path, StreamDecode);
  ASSERT_NE(direct, 0u);
  TChannelInfo info;
  ChannelGetInfo(direct, info);
  ASSERT_EQ(info.channels, 6);
  const auto raw = PullFrames(direct, 10000, 6);
  StreamFree(direct);

  const THandle mixer = MixerStreamCreate(48000, 2, StreamDecode);
  const THandle file = StreamCreateFile(path, StreamDecode);
  ASSERT_TRUE(MixerAddChannel(mixer, file, MixerDownmix | MixerNoRampIn | MixerAutoFree));
  const auto out = PullFrames(mixer, 10000, 2);
  const float h = std::sqrt(0.5f), norm = 1 + 2 * h;
  for (int i = 0; i < 10000; ++i) {
    const float* f = raw.data() + std::size_t(i) * 6;
    ASSERT_NEAR(out[std::size_t(i) * 2], (f[0] + h * f[2] + h * f[4]) / norm, 1e-5);
    ASSERT_NEAR(out[std::size_t(i) * 2 + 1], (f[1] + h * f[2] + h * f[5]) / norm, 1e-5);
  }
  StreamFree(mixer);
}

// Speaker assignment puts a stereo channel on one pair of a multichannel mixer,
// and fails with the unavailable-speaker code where the pair does not exist.
TEST(Mixer, SpeakerAssignment) {
  const int rate = 44100;
  const auto a = Tone(1000, 2, 440, 0.5, rate);
  const THandle six = MixerStreamCreate(rate, 6, StreamDecode);
  const THandle ha = PushOf(a, rate, 2);
  ASSERT_TRUE(MixerAddChannel(six, ha, MixerNoRampIn | SpeakerRear));
  auto out = PullFrames(six, 1000, 6);
  for (int i = 0; i < 1000; ++i) {
    for (int c = 0; c < 4; ++c) ASSERT_EQ(out[std::size_t(i) * 6 + c], 0.0f);
    ASSERT_NEAR(out[std::size_t(i) * 6 + 4], a[std::size_t(i) * 2], 1e-6);
    ASSERT_NEAR(out[std::size_t(i) * 6 + 5], a[std::size_t(i) * 2 + 1], 1e-6);
  }
  const THandle stereo = MixerStreamCreate(rate, 2, StreamDecode);
  const THandle hb = PushOf(a, rate, 2);
  EXPECT_FALSE(MixerAddChannel(stereo, hb, SpeakerRear));
  EXPECT_EQ(ErrorGetCode(), ErrorSpeaker);
  EXPECT_TRUE(MixerAddChannel(stereo, hb, SpeakerFront | SpeakerLeft | MixerNoRampIn));
  EXPECT_EQ(MixerChannelFlags(hb, SpeakerRear2, SpeakerMask), 0xFFFFFFFFu);
  EXPECT_EQ(ErrorGetCode(), ErrorSpeaker);
  out = PullFrames(stereo, 100, 2);
  for (int i = 0; i < 100; ++i) {
    ASSERT_NEAR(out[std::size_t(i) * 2], a[std::size_t(i) * 2], 1e-6);  // both halves equal, folded to mono
    ASSERT_EQ(out[std::size_t(i) * 2 + 1], 0.0f);
  }
  // On a stereo device a rear assignment is unavailable too.
  {
    TNullDevice device;
    QTemporaryDir dir;
    const QString wav = dir.filePath("s.wav");
    ASSERT_TRUE(airvane::test::EncodeAudio(wav, airvane::test::MakeTone(0.1)));
    EXPECT_EQ(StreamCreateFile(wav, SpeakerRear), 0u);
    EXPECT_EQ(ErrorGetCode(), ErrorSpeaker);
  }
  for (THandle h : {six, ha, stereo, hb}) StreamFree(h);
}

// A 44.1 kHz source in a 48 kHz mixer keeps its timing: a click lands where
// its time says, the converter adds no delay of its own, and nothing is lost at the end.
TEST(Mixer, RateConversionKeepsTimeAndTail) {
  const int rate = 44100;
  std::vector<float> a(std::size_t(rate) * 2, 0.0f);  // one second, stereo
  for (int i = 0; i < 40; ++i) a[std::size_t(4410 + i) * 2] = a[std::size_t(4410 + i) * 2 + 1] = 0.5f;
  for (int i = 0; i < 200; ++i) a[std::size_t(rate - 200 + i) * 2] = 0.5f;  // loud to the last frame
  const THandle mixer = MixerStreamCreate(48000, 2, StreamDecode | MixerEndWhenEmpty);
  const THandle ha = PushOf(a, rate, 2);
  ASSERT_TRUE(MixerAddChannel(mixer, ha, MixerNoRampIn));
  const auto out = PullFrames(mixer, 60000, 2);
  std::size_t click = 0;
  while (click < out.size() / 2 && out[click * 2] < 0.25f) ++click;
  EXPECT_NEAR(double(click), 4800.0, 2.0);
  std::size_t last = out.size() / 2;
  while (last > 0 && std::fabs(out[(last - 1) * 2]) < 0.25f) --last;
  EXPECT_NEAR(double(last), 48000.0, 2.0);
  StreamFree(mixer);
}

TEST(Mixer, VolumeSlidePanAndRate) {
  const int rate = 44100;
  const auto a = Tone(rate * 3, 2, 441, 0.5, rate);
  const THandle mixer = MixerStreamCreate(rate, 2, StreamDecode);
  const THandle ha = PushOf(a, rate, 2);
  ASSERT_TRUE(MixerAddChannel(mixer, ha, MixerNoRampIn));
  ASSERT_TRUE(ChannelSlideAttribute(ha, TAttribute::Volume, 0, 1000));
  EXPECT_TRUE(ChannelIsSliding(ha, TAttribute::Volume));
  auto out = PullFrames(mixer, rate / 2, 2);
  // The gain ramps linearly: the last 10 ms of the first half second sit near 0.5.
  const double rmsEnd = Rms(out.data() + (rate / 2 - 441) * 2, 441 * 2);
  EXPECT_NEAR(rmsEnd / (0.5 / std::sqrt(2.0)), 0.5, 0.02);
  float v = -1;
  ChannelGetAttribute(ha, TAttribute::Volume, v);
  EXPECT_NEAR(v, 0.5, 1e-3);
  out = PullFrames(mixer, rate / 2, 2);
  EXPECT_FALSE(ChannelIsSliding(ha, TAttribute::Volume));
  ChannelGetAttribute(ha, TAttribute::Volume, v);
  EXPECT_EQ(v, 0.0f);
  // Pan fully left: nothing on the right.
  ChannelSetAttribute(ha, TAttribute::Volume, 1);
  ChannelSetAttribute(ha, TAttribute::Pan, -1);
  PullFrames(mixer, 512, 2);  // let the gain glide
  out = PullFrames(mixer, 1000, 2);
  EXPECT_EQ(Rms(out.data(), out.size(), 2, 1), 0.0);
  EXPECT_GT(Rms(out.data(), out.size(), 2, 0), 0.3);
  EXPECT_FALSE(ChannelSetAttribute(ha, TAttribute::Pan, -2));
  EXPECT_EQ(ErrorGetCode(), ErrorIllegalParam);
  // Playback rate doubled: the source is used up twice as fast.
  ChannelSetAttribute(ha, TAttribute::Pan, 0);
  ChannelSetAttribute(ha, TAttribute::Frequency, 2 * rate);
  PullFrames(mixer, 1000, 2);  // the converter's filter fills first
  const std::int64_t before = ChannelGetPosition(ha);
  PullFrames(mixer, 10000, 2);
  EXPECT_NEAR(double(ChannelGetPosition(ha) - before) / 8, 20000, 8);
  StreamFree(mixer);
  StreamFree(ha);
}

// A source at another rate is converted: a 22.05 kHz tone keeps its pitch in a 44.1 kHz mixer.
TEST(Mixer, ResamplesToItsRate) {
  const auto a = Tone(22050, 1, 500, 0.5, 22050);
  const THandle mixer = MixerStreamCreate(44100, 1, StreamDecode);
  const THandle ha = PushOf(a, 22050, 1);
  ASSERT_TRUE(MixerAddChannel(mixer, ha, MixerNoRampIn));
  const auto out = PullFrames(mixer, 40000, 1);
  double worst = 0;
  for (int i = 100; i < 40000; ++i)
    worst = std::max(worst, std::abs(out[std::size_t(i)] - 0.5 * std::sin(2 * M_PI * 500 * i / 44100.0)));
  EXPECT_LT(worst, 2e-3);
  StreamFree(mixer);
  StreamFree(ha);
}

}  // namespace

namespace {

// A tempo stream is a channel like any other: it plays inside a mixer, and
// the engine's reads of the source's position follow what the mixer used.
TEST(Mixer, TempoStreamInsideAMixer) {
  const int rate = 44100;
  const auto a = Tone(rate * 2, 2, 440, 0.3, rate);
  const THandle src = PushOf(a, rate, 2);
  const THandle tempo = TempoCreate(src, StreamDecode);
  ASSERT_TRUE(ChannelSetAttribute(tempo, TAttribute::Tempo, 25));
  const THandle mixer = MixerStreamCreate(rate, 2, StreamDecode);
  ASSERT_TRUE(MixerAddChannel(mixer, tempo, MixerAutoFree));
  PullFrames(mixer, rate / 2, 2);
  // Half a second out at 1.25 times the tempo used about 0.625 s of the source
  // (plus what the time stretcher holds in its buffers).
  const double used = ChannelBytes2Seconds(src, ChannelGetPosition(src));
  EXPECT_GT(used, 0.6);
  EXPECT_LT(used, 0.8);
  StreamFree(mixer);  // the tempo stream goes with the mixer, its source with it
  EXPECT_EQ(ChannelGetLength(src), -1);
}

// With the logarithmic curve the volume is a level: 0.5 is -30 dB, not half the amplitude.
TEST(Mixer, LogarithmicVolumeCurve) {
  const int rate = 44100;
  const auto a = Tone(rate, 1, 440, 0.5, rate);
  for (bool log : {false, true}) {
    SCOPED_TRACE(log ? "log" : "linear");
    ASSERT_TRUE(SetConfig(TConfig::LogVolumeCurve, log ? 1 : 0));
    const THandle mixer = MixerStreamCreate(rate, 1, StreamDecode);
    const THandle h = PushOf(a, rate, 1);
    ChannelSetAttribute(h, TAttribute::Volume, 0.5f);
    MixerAddChannel(mixer, h, MixerNoRampIn | MixerAutoFree);
    const auto out = PullFrames(mixer, 4410, 1);
    const double gain = Rms(out.data(), out.size()) / (0.5 / std::sqrt(2.0));
    EXPECT_NEAR(20 * std::log10(gain), log ? -30.0 : -6.02, 0.1);
    StreamFree(mixer);
  }
  SetConfig(TConfig::LogVolumeCurve, 0);
}

}  // namespace

namespace {

// A fade on a paused channel still ends on time: slides follow the output clock.
TEST(Mixer, SlideEndsWhilePaused) {
  const int rate = 44100;
  const auto a = Tone(rate, 1, 440, 0.5, rate);
  const THandle mixer = MixerStreamCreate(rate, 1, StreamDecode);
  const THandle h = PushOf(a, rate, 1);
  ASSERT_TRUE(MixerAddChannel(mixer, h, MixerPaused | MixerAutoFree));
  ASSERT_TRUE(ChannelSlideAttribute(h, TAttribute::Volume, 0, 100));
  PullFrames(mixer, rate / 20, 1);
  EXPECT_TRUE(ChannelIsSliding(h, TAttribute::Volume));
  PullFrames(mixer, rate / 10, 1);
  EXPECT_FALSE(ChannelIsSliding(h, TAttribute::Volume));
  EXPECT_EQ(ChannelGetPosition(h), 0);
  StreamFree(mixer);
}

}  // namespace
