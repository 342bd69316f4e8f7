#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "../../bench/bpm/DrumPattern.h"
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
  std::vector<float> tooShort(1000, 0.0f);
  EXPECT_EQ(BpmDetect(tooShort.data(), 1000, 44100), -1);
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
