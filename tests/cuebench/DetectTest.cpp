// The automatic start and end proposal and the tempo detection on real files.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "CueFixtures.h"
#include "DetectPointsThrd.h"

using namespace airvane::test;
using namespace cuetest;

namespace {

constexpr double Threshold = 0.0177827941, ThresholdEnd = 0.0070794578438;

TEST(ProposeStartEnd, FromTheBytesOfOneAnalysis) {
  TSilenceData st;
  st.start_bytes = 352800 * 12 / 10;
  st.end_bytes = 352800 * 34 / 10;
  st.length_bytes = 352800 * 100;
  const auto p = ProposeStartEnd(st, 352800);
  ASSERT_TRUE(p);
  EXPECT_DOUBLE_EQ(p->StartSec, 1.2);
  EXPECT_DOUBLE_EQ(p->EndSec, 96.6);
  EXPECT_DOUBLE_EQ(p->LengthSec, 100);
  EXPECT_FALSE(ProposeStartEnd(st, 0));
}

// 1.2 s of digital silence before the music and 3.4 s after it, in files
// written by sox and by the fixture encoder.
TEST(DetectStartEnd, ProposesTheEdgesOfTheMusic) {
  QTemporaryDir dir;
  std::vector<QString> files;
  const QString wav = dir.filePath("fixture.wav");
  ASSERT_TRUE(WriteWav16(wav, SilenceToneSilence(1.2, 5.0, 3.4)));
  files.push_back(wav);
  if (HaveTool("sox")) {
    const QString flac = dir.filePath("sox.flac");
    ASSERT_TRUE(RunTool("sox", {"-n", "-r", "44100", "-c", "2", flac, "synth", "5", "sine", "440", "vol",
                                "0.5", "pad", "1.2", "3.4"}));
    files.push_back(flac);
  }
  for (const QString& f : files) {
    const auto p = DetectStartEnd(f, Threshold, ThresholdEnd);
    ASSERT_TRUE(p) << f.toStdString();
    EXPECT_NEAR(p->LengthSec, 9.6, 0.001) << f.toStdString();
    EXPECT_NEAR(p->StartSec, 1.20, 0.005) << f.toStdString();
    EXPECT_NEAR(p->EndSec, p->LengthSec - 3.40, 0.005) << f.toStdString();
  }
  EXPECT_FALSE(DetectStartEnd(dir.filePath("missing.wav"), Threshold, ThresholdEnd));
}

TEST(Bpm, TextHasNoDecimals) {
  EXPECT_EQ(BpmText(127.6), QStringLiteral("128"));
  EXPECT_EQ(BpmText(-1), QStringLiteral("-1"));
  EXPECT_EQ(BpmText(120.03), QStringLiteral("120"));
}

TEST(Bpm, DetectsAClickTrackReportsProgressAndCancels) {
  QTemporaryDir dir;
  const QString path = dir.filePath("click.wav");
  ASSERT_TRUE(WriteWav16(path, ClickTrack(12, 120)));
  std::atomic<bool> cancel{false};
  double last = -1;
  const TBpmResult r = DetectBpm(
      path, [&](double p) { last = p; }, cancel);
  ASSERT_TRUE(r.Ok);
  EXPECT_NEAR(r.Bpm, 120, 1.0);
  EXPECT_GT(last, 50);
  cancel = true;
  const TBpmResult c = DetectBpm(path, {}, cancel);
  EXPECT_TRUE(c.Cancelled);
  EXPECT_FALSE(c.Ok);
  cancel = false;
  const TBpmResult missing = DetectBpm(dir.filePath("missing.wav"), {}, cancel);
  EXPECT_FALSE(missing.Ok);
  EXPECT_EQ(missing.ErrorCode, 2);
}

}  // namespace
