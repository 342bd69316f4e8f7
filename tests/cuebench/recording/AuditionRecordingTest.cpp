// Audition through a real sound server: a private PulseAudio with a null
// sink, recorded from its monitor while the window plays a cue point.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cmath>

#include "AudioPaint.h"
#include "CueFixtures.h"
#include "CuebenchMain.h"
#include "DataFolder.h"
#include "IniFile.h"
#include "PrivateInstance.h"
#include "PulseSink.h"
#include "Shell.h"
#include "TrackInfo.h"
#include "com_settings.h"

using namespace airvane::test;
using airvane::sound::test::TPulseSink;
using airvane::sound::test::TRecordedSound;

namespace {

constexpr std::size_t Rate = 48000;     // the sink's rate
constexpr std::size_t Block = Rate / 10;  // 100 ms

// The pitch of channel 0 over one block, from the time between its first and
// last zero crossing; 0 when the block holds fewer than two.
double BlockPitch(const TRecordedSound& s, std::size_t block) {
  std::size_t first = 0, last = 0;
  int crossings = 0;
  for (std::size_t i = block * Block + 1; i < (block + 1) * Block; ++i) {
    if ((s.At(i, 0) < 0) == (s.At(i - 1, 0) < 0)) continue;
    if (crossings++ == 0) first = i;
    last = i;
  }
  if (crossings < 2) return 0;
  return (crossings - 1) / 2.0 / (double(last - first) / Rate);
}

TEST(Audition, TestPlaysThePointOnTheDefaultDevice) {
  TPulseSink sink;
  const QString why = sink.Start();
  if (!why.isEmpty()) GTEST_SKIP() << qPrintable(why);
  QTemporaryDir dir;
  airvane::test::TPrivateInstance instance;
  instance.Program(dir.path());
  ASSERT_TRUE(instance.Start("au"));
  InitProcessSettings();

  // One second of silence, then three of a 440 Hz tone; the fade-in point at 1 s.
  const QString path = dir.filePath("t.wav");
  ASSERT_TRUE(WriteWav16(path, cuetest::SilenceToneSilence(1.0, 3.0, 0.0, 0.5)));
  {
    TPlaylistEntry t;
    ReadTrackInfo(path, t, nullptr, rfCustomFields);
    t.FadeIn = 1000;
    t.CueIn = 0;
    ASSERT_TRUE(WriteTrackInfo(path, t, wfCustomOnly));
  }

  {
    TForm2 form({path});
    form.SetDialogs({});
    form.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.View()->DataReady; }, 20000));

    ASSERT_TRUE(sink.StartRecording());
    QTest::mouseClick(form.findChild<QPushButton*>("Button13"), Qt::LeftButton);  // Test of Fade In
    QTest::qWait(1500);
    QTest::keyClick(&form, Qt::Key_F5);
    QTest::qWait(500);
    TRecordedSound s;
    s.samples = sink.StopRecording();
    ASSERT_GT(s.Frames(), Rate);

    // 100 ms blocks: how many carry the tone, its level, and its pitch in the
    // blocks wholly inside the played part.
    std::vector<double> peaks;
    for (std::size_t b = 0; (b + 1) * Block <= s.Frames(); ++b) {
      double p = 0;
      for (std::size_t i = b * Block; i < (b + 1) * Block; ++i) p = std::max(p, double(std::fabs(s.At(i, 0))));
      peaks.push_back(p);
    }
    int loud = 0, firstLoud = -1, lastLoud = -1;
    double peak = 0;
    for (int b = 0; b < int(peaks.size()); ++b) {
      if (peaks[b] <= 0.25) continue;
      ++loud;
      if (firstLoud < 0) firstLoud = b;
      lastLoud = b;
      peak = std::max(peak, peaks[b]);
    }
    // The tone from the point on, at its level and pitch, until Stop: no
    // leading silence from the file (the point is where the tone begins).
    // 1.5 s pass between Test and Stop; a busy machine may start the sound
    // late, never play it longer.
    EXPECT_GE(loud, 5);
    EXPECT_LE(loud, 18);
    EXPECT_EQ(lastLoud - firstLoud + 1, loud) << "a gap in the audition";
    EXPECT_NEAR(peak, 0.5, 0.03);
    // The pitch of the typical inner block: played at the wrong rate, every
    // block is off by the ratio of the rates (over 30 Hz from 44.1 to 48 kHz).
    std::vector<double> pitches;
    for (int b = firstLoud + 1; b < lastLoud; ++b) pitches.push_back(BlockPitch(s, std::size_t(b)));
    ASSERT_FALSE(pitches.empty());
    std::nth_element(pitches.begin(), pitches.begin() + pitches.size() / 2, pitches.end());
    EXPECT_NEAR(pitches[pitches.size() / 2], 440.0, 5.0);
    form.close();
  }
}

}  // namespace
