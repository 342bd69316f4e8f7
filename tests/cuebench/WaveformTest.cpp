// The waveform data: rounding, decimation and saturation of the peak values,
// the louder channel, block boundaries, and reading real files.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QThread>
#include <cmath>
#include <random>

#include "CueFixtures.h"
#include "TrackReadThrd.h"

using namespace airvane::test;
using namespace cuetest;

namespace {

struct TReduceCase {
  const char* name;
  int channels;
  std::vector<float> floats;
  std::vector<int8_t> fileData;
  float avg;
  float max;
  int64_t fileLen;
};

class Reduce : public ::testing::TestWithParam<TReduceCase> {};

TEST_P(Reduce, GivesTheValuesDrawn) {
  const TReduceCase& c = GetParam();
  TPeakReducer r(c.channels);
  r.Feed(c.floats);
  const TWaveData d = r.Finish(4 * c.channels * 44100);
  EXPECT_EQ(d.FileData, c.fileData);
  EXPECT_NEAR(d.AvgFD, c.avg, 1e-6);
  EXPECT_NEAR(d.MaxFD, c.max, 1e-6);
  EXPECT_EQ(d.FileLen, c.fileLen);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Reduce,
    ::testing::Values(
        // Nothing decoded (a read of fewer than 4 bytes adds nothing).
        TReduceCase{"Empty", 1, {}, {}, 1.0f, 1.0f, 1},
        // Ten floats: values of floats 0 and 4; 8 and 9 are not represented.
        TReduceCase{"TenFloats",
                    1,
                    {0.1f, 0, 0, 0, 0.2f, 0, 0, 0, 0.9f, 0.9f},
                    {13, 25},
                    (0.1f + 0.2f + 1.8f) / 10,
                    0.9f,
                    40},
        // 63.5 and -63.5 round to the even 64 and -64.
        TReduceCase{"HalfRoundsToEven", 1, {0.5f, 0, 0, 0, -0.5f, 0, 0, 0}, {64, -64}, 0.125f, 0.5f, 32},
        // Over full scale holds at 127 / -127 instead of wrapping to the other sign.
        TReduceCase{"Saturates", 1, {1.05f, 0, 0, 0, -1.05f, 0, 0, 0}, {127, -127}, 0.2625f, 1.05f, 32},
        // Stereo: the louder channel of every second frame, with its sign.
        TReduceCase{"LouderChannel",
                    2,
                    {0.1f, -0.6f, 0.9f, 0.9f, 0.4f, 0.2f, 0, 0},
                    {-76, 51},
                    (0.1f + 0.6f + 1.8f + 0.6f) / 8,
                    0.9f,
                    32},
        // Six channels: value j stands for the frame holding float 4j.
        TReduceCase{"SixChannels",
                    6,
                    {0, 0, 0, 0.3f, 0, 0, 0, 0, 0, 0, -0.5f, 0},
                    {38, 38, -64},
                    0.8f / 12,
                    0.5f,
                    48}),
    [](const auto& info) { return std::string(info.param.name); });

// The values do not depend on how the decoder cuts its blocks.
TEST(Reduce, BlockBoundariesDoNotMatter) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> sample(-1.1f, 1.1f);
  for (const int channels : {1, 2, 3, 6}) {
    std::vector<float> all(std::size_t(channels) * 997 + 2);
    for (float& x : all) x = sample(rng);
    TPeakReducer whole(channels);
    whole.Feed(all);
    const TWaveData a = whole.Finish(0);
    TPeakReducer pieces(channels);
    std::size_t at = 0;
    std::uniform_int_distribution<int> cut(0, 13);
    while (at < all.size()) {
      const std::size_t n = std::min<std::size_t>(std::size_t(cut(rng)), all.size() - at);
      pieces.Feed(std::span<const float>(all.data() + at, n));
      at += n;
    }
    const TWaveData b = pieces.Finish(0);
    EXPECT_EQ(a.FileData, b.FileData) << channels;
    EXPECT_EQ(a.FileData.size(), all.size() / 4) << channels;
    EXPECT_FLOAT_EQ(a.MaxFD, b.MaxFD);
    EXPECT_EQ(a.FileLen, b.FileLen);
  }
}

// A file written by another tool: length from the bytes decoded, rate from the stream.
TEST(ReadWaveform, ReadsAFileSoxWrote) {
  if (!HaveTool("sox")) GTEST_SKIP() << "sox is not installed";
  QTemporaryDir dir;
  const QString path = dir.filePath("t.flac");
  ASSERT_TRUE(RunTool("sox", {"-n", "-r", "44100", "-c", "2", "-b", "16", path, "synth", "1.5", "sine", "440",
                              "vol", "0.5", "pad", "0.5", "0"}));
  TSignal decoded;
  ASSERT_TRUE(DecodeAudio(path, decoded));
  const std::atomic<bool> terminate{false};
  const auto d = ReadWaveform(path, terminate);
  ASSERT_TRUE(d.has_value());
  EXPECT_EQ(d->FileLen, int64_t(decoded.samples.size()) * 4);
  EXPECT_EQ(d->BytesInSecond, 4 * 2 * 44100);
  EXPECT_EQ(d->FileData.size(), decoded.samples.size() / 4);
  EXPECT_NEAR(d->MaxFD, 0.5, 0.01);
  // Half a second of silence, then the tone.
  EXPECT_EQ(d->FileData[100], 0);
  int loudest = 0;
  for (std::size_t j = decoded.samples.size() / 4 / 2; j < decoded.samples.size() / 4; ++j)
    loudest = std::max(loudest, std::abs(int(d->FileData[j])));
  EXPECT_NEAR(loudest, 64, 1);
}

TEST(ReadWaveform, UndecodableFileGivesEmptyDataAndTerminateGivesNothing) {
  QTemporaryDir dir;
  const std::atomic<bool> go{false}, stop{true};
  const auto none = ReadWaveform(dir.filePath("missing.mp3"), go);
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(none->FileData.empty());
  EXPECT_EQ(none->FileLen, 1);
  EXPECT_EQ(none->BytesInSecond, 0);
  EXPECT_FLOAT_EQ(none->AvgFD, 1.0f);
  const QString path = dir.filePath("t.wav");
  ASSERT_TRUE(WriteWav16(path, MakeTone(0.5)));
  EXPECT_FALSE(ReadWaveform(path, stop).has_value());
}

}  // namespace

#include <QTest>

#include "Workers.h"

namespace {

// The reader hands its data to the context object's thread, and to nothing
// once the context is gone or the reader was told to stop.
TEST(TrackReadThrd, HandsOverOnTheContextThreadOnlyWhileItLives) {
  QTemporaryDir dir;
  const QString path = dir.filePath("t.wav");
  ASSERT_TRUE(WriteWav16(path, MakeTone(3.0)));
  {
    QObject context;
    bool done = false;
    TTrackReadThrd reader(path);
    reader.Start(&context, [&](TWaveData d) {
      done = true;
      EXPECT_EQ(QThread::currentThread(), context.thread());
      EXPECT_EQ(d.FileLen, int64_t(3 * 44100) * 8);
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 20000));
    EXPECT_FALSE(reader.Running());
    EXPECT_EQ(ReaderRunning.load(), nullptr);
  }
  bool called = false;
  {
    auto context = std::make_unique<QObject>();
    TTrackReadThrd reader(path);
    reader.Start(context.get(), [&](TWaveData) { called = true; });
    reader.WaitFor();
    context.reset();  // the result is queued for an object that is gone
    QTest::qWait(50);
  }
  {
    QObject context;
    TTrackReadThrd reader(path);
    reader.Terminate();
    reader.Start(&context, [&](TWaveData) { called = true; });
    reader.WaitFor();
    QTest::qWait(50);
  }
  EXPECT_FALSE(called);
}

}  // namespace
