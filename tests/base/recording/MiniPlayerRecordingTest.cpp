// The mini player as a listener hears it: the window plays a library track on
// the real device path (PortAudio into a private PulseAudio null sink), and
// every check is on what the sink's monitor recorded.
#include <gtest/gtest.h>

#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>

#include "AudioEngine.h"
#include "PulseSink.h"
#include "com_settings.h"
#include "frm_miniplayer.h"

namespace snd = airvane::sound;
using airvane::sound::test::HaveTool;
using airvane::sound::test::TChild;
using airvane::sound::test::TPulseSink;
using airvane::sound::test::TRecordedSound;

namespace {

constexpr int Rate = 48000;

// A stereo file made by sox (32-bit float): effects is sox's synth chain.
QString Sox(const QTemporaryDir& dir, const QString& name, const QStringList& effects) {
  const QString path = dir.filePath(name);
  TChild child;
  QStringList args{"-n", "-r", QString::number(Rate), "-c", "2", "-b", "32", "-e", "floating-point", path};
  args << effects;
  if (!child.Start("sox", args) || !child.Finish(nullptr)) return {};
  return path;
}

// Frequency of a channel from its zero crossings over [from, to).
double Frequency(const TRecordedSound& s, int channel, size_t from, size_t to) {
  int crossings = 0;
  for (size_t i = from + 1; i < std::min(to, s.Frames()); ++i)
    if ((s.At(i - 1, channel) < 0) != (s.At(i, channel) < 0)) ++crossings;
  return crossings / 2.0 / (double(to - from) / Rate);
}

class MiniPlayerRecorded : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveTool("sox")) GTEST_SKIP() << "sox makes the fixtures";
    const QString why = FSink.Start();
    if (!why.isEmpty()) GTEST_SKIP() << qPrintable(why);
    ASSERT_TRUE(FDir.isValid());
    SystemIni().SetMainDev(1);
    SystemIni().SetMixerFreq(Rate);
    FSettings.SetLastVolume(100);
  }
  void TearDown() override {
    FPlayer.reset();
    TAudioInit::UnloadBass();
  }
  TFrmMiniPlayer& Open(const QString& file) {
    FPlayer = std::make_unique<TFrmMiniPlayer>(FSettings);
    FPlayer->ShowError = [](QWidget*, const QString&, const QString& text) { ADD_FAILURE() << text.toStdString(); };
    TFrmMiniPlayer::ShowNotice = [](QWidget*, const QString&, const QString& text) {
      ADD_FAILURE() << "no output: " << text.toStdString();
    };
    FPlayer->SetFN(file);
    FPlayer->resize(400, FPlayer->height());
    FPlayer->show();
    return *FPlayer;
  }
  TRecordedSound Record(const std::function<void()>& play) {
    EXPECT_TRUE(FSink.StartRecording());
    play();
    TRecordedSound sound;
    sound.samples = FSink.StopRecording();
    return sound;
  }

  TPulseSink FSink;
  QTemporaryDir FDir;
  TBaseIni FSettings;
  std::unique_ptr<TFrmMiniPlayer> FPlayer;
};

TEST_F(MiniPlayerRecorded, LeftChannelPlaysTheLeftChannelOnlyOnTheLeftSpeaker) {
  const QString file = Sox(FDir, "lr.wav", {"synth", "3", "sine", "440", "sine", "1000", "vol", "0.5"});
  ASSERT_FALSE(file.isEmpty());
  FSettings.SetMonitorType(0);
  const TRecordedSound s = Record([&] {
    Open(file);
    QTest::qWait(2000);
  });
  const size_t on = s.FirstAbove(0, 0.05f);
  ASSERT_LT(on + Rate, s.Frames()) << "nothing was heard on the left";
  EXPECT_NEAR(s.Rms(0, on + Rate / 10, on + Rate), 0.5 / std::sqrt(2.0), 0.05);
  EXPECT_NEAR(Frequency(s, 0, on + Rate / 10, on + Rate), 440, 10);
  EXPECT_LT(s.Rms(1, on + Rate / 10, on + Rate), 0.001) << "the right speaker plays";
}

TEST_F(MiniPlayerRecorded, VolumeFiftyIsHeardAtHalfLevelAndKeptForTheNextOpening) {
  const QString file = Sox(FDir, "tone.wav", {"synth", "3", "sine", "440", "vol", "0.5"});
  ASSERT_FALSE(file.isEmpty());
  FSettings.SetMonitorType(3);
  const TRecordedSound full = Record([&] {
    Open(file);
    QTest::qWait(1500);
  });
  FPlayer->tbVolume->setValue(50);
  FPlayer->close();
  EXPECT_EQ(FSettings.LastVolume(), 50);
  const TRecordedSound half = Record([&] {
    Open(file);
    EXPECT_EQ(FPlayer->tbVolume->value(), 50);
    QTest::qWait(1500);
  });
  const size_t a = full.FirstAbove(0, 0.05f), b = half.FirstAbove(0, 0.02f);
  ASSERT_LT(a + Rate, full.Frames());
  ASSERT_LT(b + Rate, half.Frames());
  const double ratio = half.Rms(0, b + Rate / 10, b + Rate * 8 / 10) / full.Rms(0, a + Rate / 10, a + Rate * 8 / 10);
  EXPECT_NEAR(ratio, 0.5, 0.03);
}

TEST_F(MiniPlayerRecorded, DraggingToAQuarterPlaysFromThere) {
  // Two seconds of silence, then the tone: a quarter of eight seconds.
  const QString silentHead = Sox(FDir, "head.wav", {"trim", "0", "2"});
  const QString tone = Sox(FDir, "body.wav", {"synth", "6", "sine", "440", "vol", "0.5"});
  const QString joined = FDir.filePath("quarter.wav");
  TChild join;
  ASSERT_TRUE(join.Start("sox", {silentHead, tone, joined}) && join.Finish(nullptr));
  FSettings.SetMonitorType(3);
  double recordedAtDrag = 0;
  const TRecordedSound s = Record([&] {
    TFrmMiniPlayer& p = Open(joined);
    QTest::qWait(600);
    QProgressBar* bar = p.ProgressBar1;
    const int y = bar->height() / 2;
    recordedAtDrag = FSink.RecordedSeconds();
    QTest::mousePress(bar, Qt::LeftButton, {}, QPoint(1, y));
    QTest::mouseMove(bar, QPoint(bar->width() / 8, y));
    QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(bar->width() / 4, y));
    EXPECT_NEAR(p.Audio()->GetSongPos(), 2000, 250);
    QTest::qWait(1200);
  });
  const size_t drag = size_t(recordedAtDrag * Rate);
  const size_t on = s.FirstAbove(0, 0.05f);
  // Silent until the drag, the tone from about then on.
  EXPECT_GE(on + Rate / 100, drag);
  EXPECT_LT(on, drag + Rate / 2) << "the tone came " << double(on - drag) / Rate << " s after the drag";
  EXPECT_NEAR(Frequency(s, 0, on + Rate / 10, on + Rate / 2), 440, 15);
}

TEST_F(MiniPlayerRecorded, AtTheEndTheSoundStopsAndTheWindowEmpties) {
  const QString file = Sox(FDir, "short.wav", {"synth", "1.5", "sine", "440", "vol", "0.5"});
  ASSERT_FALSE(file.isEmpty());
  FSettings.SetMonitorType(3);
  const TRecordedSound s = Record([&] {
    Open(file);
    QTest::qWait(3300);
  });
  const size_t on = s.FirstAbove(0, 0.05f), off = s.LastAbove(0, 0.05f);
  ASSERT_LT(on, s.Frames());
  EXPECT_NEAR(double(off - on) / Rate, 1.5, 0.05);
  EXPECT_LT(s.LongestQuiet(0, 0.05f, on, off), size_t(Rate / 100)) << "a gap in the track";
  EXPECT_EQ(FPlayer->Label19->text(), "00:00/00:00");
  EXPECT_TRUE(FPlayer->Label22->text().isEmpty());
  EXPECT_EQ(FPlayer->Audio()->EngineState(), psStopped);
}

}  // namespace
