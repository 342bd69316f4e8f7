#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <atomic>

#include "../../bench/bpm/DrumPattern.h"
#include "../../bench/bpm/MusicClips.h"
#include "BpmDetect.h"
#include "MediaFixtures.h"
#include "SoundLib.h"

using namespace airvane::sound;

namespace {

class BpmPatterns : public ::testing::TestWithParam<drums::TPattern> {};

// Detected from a file through a decode-only stream, with progress and freeing the source.
TEST_P(BpmPatterns, DetectsTheTempo) {
  const drums::TPattern p = GetParam();
  QTemporaryDir dir;
  airvane::test::TSignal s;
  s.sampleRate = p.sampleRate;
  s.channels = 1;
  s.samples = drums::Render(p);
  const QString path = dir.filePath("drums.flac");
  ASSERT_TRUE(airvane::test::EncodeAudio(path, s));
  const THandle h = StreamCreateFile(path, StreamDecode);
  ASSERT_NE(h, 0u);
  double lastProgress = -1;
  bool monotonic = true;
  const double bpm = BpmDecodeGet(h, 0, 0, 0, 0, BpmFreeSource, [&](double pct) {
    monotonic = monotonic && pct >= lastProgress;
    lastProgress = pct;
  });
  EXPECT_NEAR(bpm, p.bpm, 1.0);
  EXPECT_TRUE(monotonic);
  EXPECT_EQ(lastProgress, 100);
  EXPECT_EQ(ChannelGetLength(h), -1);  // freed
}

drums::TPattern Make(double bpm, double swing, double noise) {
  drums::TPattern p;
  p.bpm = bpm;
  p.seconds = 20;
  p.swing = swing;
  p.noise = noise;
  return p;
}

INSTANTIATE_TEST_SUITE_P(Tempos, BpmPatterns,
                         ::testing::Values(Make(72, 0, 0), Make(123.4, 0.33, 0), Make(158, 0, 0.08)));

TEST(Bpm, Errors) {
  EXPECT_EQ(BpmDecodeGet(424242, 0, 0, 0, 0, 0), -1);
  EXPECT_EQ(ErrorGetCode(), ErrorHandle);
  const std::vector<float> tooShort = drums::Render(Make(120, 0, 0));
  EXPECT_EQ(BpmDetect(tooShort.data(), 44100, 44100), -1);
  EXPECT_EQ(ErrorGetCode(), ErrorNotAvailable);
  EXPECT_EQ(BpmDetect(nullptr, 1000, 44100), -1);
  EXPECT_EQ(ErrorGetCode(), ErrorIllegalParam);
}

// Music less regular than the drum patterns: a sample of each kind of the
// benchmark's clips, from seeds neither tuned on nor reported there.
struct TClipCase {
  clips::TKind kind;
  unsigned seed;
};

class BpmMusic : public ::testing::TestWithParam<TClipCase> {};

TEST_P(BpmMusic, FindsTheBeat) {
  const clips::TClip c = clips::Make(GetParam().kind, GetParam().seed);
  const double bpm = BpmDetect(c.samples.data(), std::int64_t(c.samples.size()), c.sampleRate);
  EXPECT_NEAR(bpm, c.bpm, c.bpm * 0.04) << clips::KindName(c.kind) << ", " << c.style;
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, BpmMusic,
    ::testing::Values(TClipCase{clips::TKind::Drift, 5000}, TClipCase{clips::TKind::Drift, 5001},
                      TClipCase{clips::TKind::Syncopated, 5000}, TClipCase{clips::TKind::Syncopated, 5001},
                      TClipCase{clips::TKind::Tonal, 5000}, TClipCase{clips::TKind::Tonal, 5001},
                      TClipCase{clips::TKind::Triple, 5000}, TClipCase{clips::TKind::Triple, 5001}));

// Quiet music (here peaking near -60 dBFS) has the tempo it has at full level.
TEST_P(BpmMusic, QuietMusicAlike) {
  clips::TClip c = clips::Make(GetParam().kind, GetParam().seed);
  const double loud = BpmDetect(c.samples.data(), std::int64_t(c.samples.size()), c.sampleRate);
  for (float& v : c.samples) v *= 0.001f;
  const double quiet = BpmDetect(c.samples.data(), std::int64_t(c.samples.size()), c.sampleRate);
  EXPECT_NEAR(quiet, loud, loud * 0.01) << clips::KindName(c.kind) << ", " << c.style;
}

// Digital silence has no tempo: a failure, not a number.
TEST(Bpm, SilenceFails) {
  std::vector<float> silence(std::size_t(30 * 44100), 0.0f);
  EXPECT_EQ(BpmDetect(silence.data(), std::int64_t(silence.size()), 44100), -1);
  EXPECT_EQ(ErrorGetCode(), ErrorNotAvailable);

  QTemporaryDir dir;
  const QString path = dir.filePath("silence.flac");
  ASSERT_TRUE(airvane::test::EncodeAudio(path, airvane::test::MakeSilence(20)));
  const THandle h = StreamCreateFile(path, StreamDecode);
  ASSERT_NE(h, 0u);
  EXPECT_EQ(BpmDecodeGet(h, 0, 0, 0, 0, BpmFreeSource), -1);
  EXPECT_EQ(ErrorGetCode(), ErrorNotAvailable);
  EXPECT_EQ(ChannelGetLength(h), -1);  // freed on failure too
}

// The cancel flag is looked at between blocks of a fraction of a second of sound.
TEST(Bpm, Cancel) {
  QTemporaryDir dir;
  airvane::test::TSignal s;
  s.channels = 1;
  drums::TPattern p = Make(128, 0, 0);
  p.seconds = 60;
  s.samples = drums::Render(p);
  const QString path = dir.filePath("long.wav");
  ASSERT_TRUE(airvane::test::EncodeAudio(path, s));

  std::atomic<bool> cancel{true};
  TBpmOptions o;
  o.cancel = &cancel;
  EXPECT_EQ(BpmDetect(s.samples.data(), std::int64_t(s.samples.size()), 44100, o), -1);
  EXPECT_EQ(ErrorGetCode(), ErrorBpmCancelled);

  // Set while the stream is decoded: the call ends before the next block of progress.
  cancel = false;
  double last = 0;
  int callsAfter = 0;
  o.progress = [&](double pct) {
    if (cancel) ++callsAfter;
    last = pct;
    if (pct >= 20) cancel = true;
  };
  const THandle h = StreamCreateFile(path, StreamDecode);
  ASSERT_NE(h, 0u);
  EXPECT_EQ(BpmDecodeGet(h, 0, 0, BpmFreeSource, o), -1);
  EXPECT_EQ(ErrorGetCode(), ErrorBpmCancelled);
  EXPECT_EQ(callsAfter, 0);
  EXPECT_LT(last, 25);
  EXPECT_EQ(ChannelGetLength(h), -1);

  // Not set: the same options give the tempo.
  cancel = false;
  o.progress = {};
  EXPECT_NEAR(BpmDetect(s.samples.data(), std::int64_t(s.samples.size()), 44100, o), 128, 1.0);
}

// The detector's memory stops growing: a long input holds no more than a shorter one.
TEST(Bpm, MemoryIsBounded) {
  const int rate = 4000;  // a low rate keeps 40 minutes quick
  drums::TPattern p = Make(120, 0, 0);
  p.sampleRate = rate;
  p.seconds = 60;
  const std::vector<float> minute = drums::Render(p);
  detail::TTempoAnalyser analyser(rate, 60, 180);
  // The most held in the first 20 minutes, and after them (measured every 5 seconds).
  std::size_t first = 0, later = 0;
  const std::size_t step = std::size_t(5 * rate);
  for (int m = 1; m <= 40; ++m)
    for (std::size_t at = 0; at < minute.size(); at += step) {
      analyser.Add(minute.data() + at, step);
      std::size_t& most = m <= 20 ? first : later;
      most = std::max(most, analyser.MemoryBytes());
    }
  EXPECT_LE(later, first);
  EXPECT_LT(first, std::size_t(4) << 20);
  EXPECT_NEAR(analyser.Finish(), 120, 1.0);
}

// The options form takes the range; the result folds into it.
TEST(Bpm, OptionsRange) {
  const std::vector<float> mono = drums::Render(Make(150, 0, 0));
  TBpmOptions o;
  o.minBpm = 50;
  o.maxBpm = 100;
  EXPECT_NEAR(BpmDetect(mono.data(), std::int64_t(mono.size()), 44100, o), 75, 1.0);
}

// Between two times only that part counts: a tempo change in the middle is not averaged.
TEST(Bpm, BetweenTwoTimes) {
  drums::TPattern a = Make(96, 0, 0), b = Make(140, 0, 0);
  a.seconds = b.seconds = 15;
  auto first = drums::Render(a);
  const auto second = drums::Render(b);
  first.insert(first.end(), second.begin(), second.end());
  QTemporaryDir dir;
  airvane::test::TSignal s;
  s.channels = 1;
  s.samples = first;
  const QString path = dir.filePath("two.wav");
  ASSERT_TRUE(airvane::test::EncodeAudio(path, s));
  const THandle h = StreamCreateFile(path, StreamDecode);
  EXPECT_NEAR(BpmDecodeGet(h, 15.5, 30, 0, 0, 0), 140, 1.0);
  EXPECT_NEAR(BpmDecodeGet(h, 0, 14.5, 0, 0, 0), 96, 1.0);
  StreamFree(h);
}

}  // namespace
