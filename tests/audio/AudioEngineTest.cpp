#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <vector>

#include "AudioEngine.h"
#include "AudioTestFiles.h"
#include "com_settings.h"

namespace snd = airvane::sound;
using airvane::test::DecodeAudio;
using airvane::test::MakeSilence;
using airvane::test::TSignal;
using audiotest::Write;

namespace {

constexpr double kThreshold = 0.0177827941;
constexpr double kThresholdEnd = 0.0070794578438;

// The no-sound device on the manual clock with a main mixer playing on it.
void EnsureNullDevice() {
  snd::NullUseManualClock(true);
  if (!SysIni) TAudioInit::AudioInit(nullptr);
  TAudioInit::InitDevice(0, 0);
  snd::SetDevice(0);
  if (!MainMixer || snd::ChannelIsActive(MainMixer) == snd::TActive::Stopped)
    TAudioInit::InitMixerChannel(0, true);
}

// Expected analysis of a decoded signal: leading silence up to the first sample
// above the threshold, pulled back to the last sample at or below a quarter of
// it but not before the head block holding that sample; trailing silence after
// the last sample above the end threshold.
TSilenceData Oracle(const TSignal& s, int64_t headBlock) {
  TSilenceData st;
  const auto n = int64_t(s.samples.size());
  auto at = [&](int64_t i) { return double(std::fabs(s.samples[size_t(i)])); };
  int64_t a = 0;
  while (a < n && !(at(a) > kThreshold)) ++a;
  const int64_t blockStart = a / headBlock * headBlock;
  if (a < n)
    while (a > blockStart && at(a) > kThreshold * 0.25) --a;
  int64_t z = n;
  while (z > a && at(z - 1) <= kThresholdEnd) --z;
  const double bytesPerSecond = 4.0 * s.channels * s.sampleRate;
  st.start_bytes = uint32_t(4 * a);
  st.end_bytes = uint32_t(4 * (n - z));
  st.length_bytes = uint32_t(4 * n);
  st.start_sec = float(4 * a / bytesPerSecond);
  st.end_sec = float(4 * (n - z) / bytesPerSecond);
  return st;
}

class SilenceTimeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureNullDevice();
    ASSERT_TRUE(FDir.isValid());
  }
  QTemporaryDir FDir;
};

}  // namespace

TEST_F(SilenceTimeTest, PaddedToneByTheBytes) {
  // 1.2 s at 48 kHz stereo is float 115 200; the tone's first sample is 0, its
  // second (float 115 202) is the first above the threshold, and the step back
  // stops on float 115 201. The tone's last frame is loud in both channels, so
  // exactly the 3.4 s of digital silence remain at the end.
  const QString file = Write(FDir, "padded.flac", audiotest::PaddedTone());
  for (const TSilenceVariant variant : {TSilenceVariant::Library, TSilenceVariant::TrackTool}) {
    TSilenceData st;
    int64_t bytesPerSecond = 0;
    ASSERT_TRUE(GetSilenceTimeOf(file, variant, kThreshold, kThresholdEnd, st, &bytesPerSecond));
    EXPECT_EQ(st.start_bytes, 4u * 115201);
    EXPECT_EQ(st.end_bytes, 8u * 163200);
    EXPECT_EQ(st.length_bytes, 8u * 460800);
    EXPECT_FLOAT_EQ(st.start_sec, float(4 * 115201 / 384000.0));
    EXPECT_FLOAT_EQ(st.end_sec, 3.4f);
    EXPECT_EQ(bytesPerSecond, 384000);
  }
}

TEST_F(SilenceTimeTest, GeneratedFilesFollowTheScanAndAgreeWithSilencedetect) {
  struct TCase {
    const char* name;
    TSignal signal;
    bool quarterLead;  // the fade: the lead ends where it rises above a quarter
    bool allSilent;    // the lead takes all: no trailing silence is left
  };
  const TCase cases[] = {
      {"padded.flac", audiotest::PaddedTone(), false, false},
      {"padded.mp3", audiotest::PaddedTone(44100), false, false},
      // Ogg: the length comes from the last granule, not from packet durations.
      {"padded.ogg", audiotest::PaddedTone(44100), false, false},
      {"padded.opus", audiotest::PaddedTone(), false, false},
      {"silent.flac", MakeSilence(3), false, true},
      {"loud.flac", audiotest::Square(3), false, false},
      // Quarter and full threshold 75 ms apart, inside one head block of either size.
      {"fade.flac", audiotest::RisingFade(kThreshold, 0.2), true, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    const QString file = Write(FDir, c.name, c.signal);
    TSignal decoded;
    ASSERT_TRUE(DecodeAudio(file, decoded));
    const TSilenceData expected = Oracle(decoded, 32768);

    TSilenceData st;
    ASSERT_TRUE(GetSilenceTimeOf(file, TSilenceVariant::TrackTool, kThreshold, kThresholdEnd, st));
    EXPECT_EQ(st.start_bytes, expected.start_bytes);
    EXPECT_EQ(st.end_bytes, expected.end_bytes);
    EXPECT_EQ(st.length_bytes, expected.length_bytes);
    EXPECT_FLOAT_EQ(st.start_sec, expected.start_sec);
    EXPECT_FLOAT_EQ(st.end_sec, expected.end_sec);

    const double duration = decoded.Seconds();
    const auto detected = audiotest::SilenceDetect(file, c.quarterLead ? kThreshold * 0.25 : kThreshold,
                                                   kThresholdEnd, duration);
    if (!detected) continue;  // ffmpeg is not installed
    EXPECT_NEAR(st.start_sec, detected->leadSec, 0.010);
    if (!c.allSilent) {
      EXPECT_NEAR(st.end_sec, detected->tailSec, 0.010);
    }
  }
}

TEST_F(SilenceTimeTest, EdgeFilesGiveTheDocumentedValues) {
  TSilenceData st;
  ASSERT_TRUE(GetSilenceTimeOf(Write(FDir, "silent.flac", MakeSilence(2)), TSilenceVariant::Library,
                               kThreshold, kThresholdEnd, st));
  EXPECT_FLOAT_EQ(st.start_sec, 2.0f);
  EXPECT_EQ(st.end_sec, 0.0f);
  ASSERT_TRUE(GetSilenceTimeOf(Write(FDir, "loud.flac", audiotest::Square(2)), TSilenceVariant::Library,
                               kThreshold, kThresholdEnd, st));
  EXPECT_EQ(st.start_sec, 0.0f);
  EXPECT_EQ(st.end_sec, 0.0f);
  EXPECT_EQ(st.start_bytes, 0u);
  EXPECT_EQ(st.end_bytes, 0u);

  // An unreadable file leaves the record as it was.
  QFile bad(FDir.filePath("bad.mp3"));
  ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
  bad.write(QByteArray(5000, 'x'));
  bad.close();
  st = TSilenceData{};
  st.start_sec = 7;
  EXPECT_FALSE(GetSilenceTimeOf(bad.fileName(), TSilenceVariant::TrackTool, kThreshold, kThresholdEnd, st));
  EXPECT_FALSE(GetSilenceTimeOf(FDir.filePath("missing.flac"), TSilenceVariant::Library, kThreshold,
                                kThresholdEnd, st));
  EXPECT_EQ(st.start_sec, 7.0f);
}

namespace {

struct TNote {
  uint32_t message;
  int64_t lParam;
  int position;
};

// An owner that records every notification and answers with a fixed value.
class TRecordingOwner : public TAudioOwner {
 public:
  int32_t answer = 1;
  std::vector<TNote> notes;
  int position = 0;  // where the channel stood when the watch step began
  int32_t AudioNotify(uint32_t message, int64_t, int64_t lParam) override {
    notes.push_back({message, lParam, position});
    return answer;
  }
};

class EngineTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(FFiles.isValid());
    // 210 s of digital silence at 8 kHz mono: a small file that plays long.
    FLong = Write(FFiles, "long.flac", MakeSilence(210, 8000, 1));
    FPadded = Write(FFiles, "padded.flac", audiotest::PaddedTone());
  }
  void SetUp() override {
    EnsureNullDevice();
    FEngine = std::make_unique<TAudioEngine>(&FOwner);
    FEngine->SetWatchTimerEnabled(false);
    FEngine->DeviceIDX = 0;
    FEngine->UseMixer = true;
  }
  void TearDown() override { FEngine.reset(); }

  // Renders ms milliseconds of output and runs the watch step every 50 ms.
  void Run(int ms) {
    for (int t = 0; t < ms; t += 50) {
      snd::NullAdvance(50);
      FOwner.position = FEngine->GetSongPos();
      FEngine->ATimerTimer();
    }
  }

  static QTemporaryDir FFiles;
  static QString FLong, FPadded;
  TRecordingOwner FOwner;
  std::unique_ptr<TAudioEngine> FEngine;
};

QTemporaryDir EngineTest::FFiles;
QString EngineTest::FLong;
QString EngineTest::FPadded;

}  // namespace

TEST_F(EngineTest, TransportStates) {
  TAudioEngine& e = *FEngine;
  EXPECT_EQ(e.EngineState(), psStopped);
  e.CreateChannel(FLong, nullptr);
  ASSERT_EQ(e.ErrCode, 0) << BassErrorText(e.ErrCode).toStdString();
  EXPECT_EQ(e.EngineState(), psPaused);
  EXPECT_EQ(e.GetSongLen, 210000);
  EXPECT_EQ(e.Freq, 8000);
  EXPECT_EQ(e.GetSongPos(), 0);

  e.Play();
  EXPECT_EQ(e.EngineState(), psPlaying);
  Run(1000);
  EXPECT_NEAR(e.GetSongPos(), 1000, 100);

  e.Pause();
  EXPECT_EQ(e.EngineState(), psPaused);
  Run(20);  // the sound fades out over a few milliseconds, then stands still
  const int paused = e.GetSongPos();
  Run(500);
  EXPECT_EQ(e.GetSongPos(), paused);

  e.Play();
  Run(500);
  EXPECT_NEAR(e.GetSongPos(), paused + 500, 100);

  e.SetSongPos(100000);
  Run(100);
  EXPECT_NEAR(e.GetSongPos(), 100100, 100);

  e.Stop();
  EXPECT_EQ(e.EngineState(), psStopped);
  EXPECT_EQ(e.GetSongPos(), 0);
  EXPECT_EQ(e.SourceChannel(), 0u);
  EXPECT_TRUE(e.StopFlag());

  // The channel is reused for the next source.
  e.CreateChannel(FPadded, nullptr);
  EXPECT_EQ(e.ErrCode, 0);
  EXPECT_EQ(e.EngineState(), psPaused);
}

TEST_F(EngineTest, ANewChannelWithoutStopFreesTheLastOne) {
  TAudioEngine& e = *FEngine;
  e.CreateChannel(FLong, nullptr);
  ASSERT_EQ(e.ErrCode, 0);
  const snd::THandle first = e.GetOutputChannel();
  e.CreateChannel(FPadded, nullptr);
  ASSERT_EQ(e.ErrCode, 0);
  EXPECT_NE(e.GetOutputChannel(), first);
  snd::ChannelIsActive(first);
  EXPECT_EQ(snd::ErrorGetCode(), snd::ErrorHandle) << "the first source is still open";
}

TEST_F(EngineTest, TheNextTrackGetsItsCompressorAfterStop) {
  TAudioEngine& e = *FEngine;
  e.CreateChannel(FLong, nullptr);
  ASSERT_EQ(e.ErrCode, 0);
  e.SetComp();
  ASSERT_NE(e.hComp, 0u);
  e.Stop();
  EXPECT_FALSE(e.IsComp);
  e.CreateChannel(FPadded, nullptr);
  ASSERT_EQ(e.ErrCode, 0);
  e.SetComp();
  EXPECT_TRUE(e.IsComp);
  ASSERT_NE(e.hComp, 0u);
  snd::TCompressorParams p;
  EXPECT_TRUE(snd::FxGetParameters(e.hComp, p)) << "no compressor on the new channel";
}

TEST_F(EngineTest, SourcesThatCannotOpenLeaveTheStateAlone) {
  QFile bad(FFiles.filePath("damaged.mp3"));
  ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
  bad.write(QByteArray(4000, '\x17'));
  bad.close();
  struct TCase {
    QString name;
    int error;
    bool line;
  };
  const TCase cases[] = {
      {FFiles.filePath("missing.flac"), snd::ErrorFileOpen, false},
      {bad.fileName(), snd::ErrorFileFormat, false},
      {FFiles.filePath("LINE.IN"), snd::ErrorDriver, true},  // no line input registered
      {"http://radio.example/stream 5", snd::ErrorFileOpen, false},
  };
  for (const TCase& c : cases) {
    FEngine->CreateChannel(c.name, nullptr);
    EXPECT_EQ(FEngine->ErrCode, c.error) << c.name.toStdString();
    EXPECT_EQ(FEngine->EngineState(), psStopped);
    EXPECT_EQ(FEngine->LineNow(), c.line);
  }
}

TEST_F(EngineTest, CutByCuePoints) {
  TAudioEngine& e = *FEngine;
  e.CutSilence = true;
  TPlaylistEntry entry;
  entry.CueIn = 1500;
  entry.CueOut = -1;
  e.CreateChannel(FLong, &entry);
  ASSERT_EQ(e.ErrCode, 0);
  EXPECT_FLOAT_EQ(e.SilenceData.start_sec, 1.5f);
  EXPECT_EQ(e.SilenceData.end_sec, 0.0f);
  EXPECT_EQ(e.SilenceData.start_bytes, 48000u);  // 8 kHz mono float: 32 bytes per ms
  EXPECT_EQ(e.GetSongPos(), 1500);
  e.Play();
  Run(500);
  EXPECT_NEAR(e.GetSongPos(), 2000, 100);
  e.Stop();

  // The end point 200 000 of a 210 s file cuts 10 s: the end comes 10 s early.
  entry.CueIn = -1;
  entry.CueOut = 200000;
  e.CreateChannel(FLong, &entry);
  EXPECT_FLOAT_EQ(e.SilenceData.start_sec, 0.0f);
  EXPECT_FLOAT_EQ(e.SilenceData.end_sec, 10.0f);
  EXPECT_EQ(e.GetSongPos(), 0);
  e.Play();
  e.SetSongPos(199000);
  FOwner.notes.clear();
  Run(800);
  EXPECT_EQ(e.EngineState(), psPlaying);
  Run(400);
  EXPECT_EQ(e.EngineState(), psEnded);
  ASSERT_FALSE(FOwner.notes.empty());
  EXPECT_EQ(FOwner.notes.front().message, uint32_t(WM_AE_END));
  EXPECT_NEAR(FOwner.notes.front().position, 200000, 100);

  // A .cda entry is never cut.
  e.Stop();
  e.CreateChannel(FFiles.filePath("track01.cda"), &entry);
  EXPECT_EQ(e.SilenceData.end_sec, 0.0f);
}

TEST_F(EngineTest, CutByAnalysis) {
  TAudioEngine& e = *FEngine;
  e.CutSilence = true;
  e.CreateChannel(FPadded, nullptr);  // no entry: the audio itself decides
  ASSERT_EQ(e.ErrCode, 0);
  EXPECT_NEAR(e.SilenceData.start_sec, 1.2, 0.001);
  EXPECT_NEAR(e.SilenceData.end_sec, 3.4, 0.001);
  EXPECT_NEAR(e.GetSongPos(), 1200, 1);
}

TEST_F(EngineTest, EndIsTheLengthLessTheCutTruncatedAsAWhole) {
  // CueOut 206 600 of the 210 s file leaves a cut of 3.399994 s (float): the end
  // is 206 600.006 truncated to 206 600, so a channel standing there has ended.
  struct TCase {
    int position;
    int32_t state;
  };
  const TCase cases[] = {{206599, psPlaying}, {206600, psEnded}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.position);
    SetUp();
    TAudioEngine& e = *FEngine;
    e.CutSilence = true;
    TPlaylistEntry entry;
    entry.CueIn = -1;
    entry.CueOut = 206600;
    e.CreateChannel(FLong, &entry);
    ASSERT_EQ(e.ErrCode, 0);
    e.Play();
    e.SetSongPos(c.position);
    ASSERT_EQ(e.GetSongPos(), c.position);
    e.ATimerTimer();
    EXPECT_EQ(e.EngineState(), c.state);
  }
}

TEST_F(EngineTest, EffectsCountAsOnOnlyOnceAdded) {
  struct TCase {
    const char* what;
    void (TAudioEngine::*set)();
    bool TAudioEngine::*on;
    bool onWithoutChannel;
  };
  const TCase cases[] = {
      {"reverb", &TAudioEngine::SetReverb, &TAudioEngine::IsReverb, false},
      {"echo", &TAudioEngine::SetEcho, &TAudioEngine::IsEcho, false},
      {"compressor", &TAudioEngine::SetComp, &TAudioEngine::IsComp, false},
      {"automatic gain", &TAudioEngine::SetAutoAmp, &TAudioEngine::IsAutoAmp, false},
      {"second echo", &TAudioEngine::SetEcho2, &TAudioEngine::IsEcho2, true},
  };
  TAudioEngine& e = *FEngine;
  // No channel yet: nothing can be added.
  for (const TCase& c : cases) {
    (e.*c.set)();
    EXPECT_EQ(e.*c.on, c.onWithoutChannel) << c.what;
  }
  // Once the channel exists the same calls add what was refused before.
  e.CreateChannel(FPadded, nullptr);
  ASSERT_EQ(e.ErrCode, 0);
  for (const TCase& c : cases) {
    (e.*c.set)();
    EXPECT_TRUE(e.*c.on) << c.what;
  }
  EXPECT_NE(e.hRv, 0u);
  EXPECT_NE(e.hEc, 0u);
  EXPECT_NE(e.hComp, 0u);
}

TEST_F(EngineTest, TimeLabelsFireOnceEachInOrder) {
  struct TCase {
    const char* what;
    std::array<float, 3> labels;
    int32_t answer;
    std::vector<std::pair<uint32_t, int64_t>> expected;
    std::vector<int> positions;  // where each fires, ms (within 100)
  };
  const TCase cases[] = {
      // Latched by label 1 (the mix), the end is not reported and label 3 says so with -3.
      {"latching owner",
       {8000, 5000, 2000},
       1,
       {{WM_AE_LABEL, 1}, {WM_AE_LABEL, 2}, {WM_AE_LABEL, -3}},
       {192000, 195000, 198000}},
      // Labels at 0: the end comes first and latches the mix.
      {"labels at the end",
       {0, 0, 0},
       1,
       {{WM_AE_END, 0}, {WM_AE_LABEL, 2}, {WM_AE_LABEL, -3}},
       {200000, 200000, 200000}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    TAudioEngine& e = *FEngine;
    e.CutSilence = true;
    e.TimeLabels = c.labels;
    FOwner.answer = c.answer;
    TPlaylistEntry entry;
    entry.CueIn = -1;
    entry.CueOut = 200000;
    e.CreateChannel(FLong, &entry);
    e.Play();
    e.SetSongPos(190000);
    FOwner.notes.clear();
    Run(11000);
    EXPECT_EQ(e.EngineState(), psEnded);
    ASSERT_EQ(FOwner.notes.size(), c.expected.size());
    for (size_t i = 0; i < c.expected.size(); ++i) {
      EXPECT_EQ(FOwner.notes[i].message, c.expected[i].first) << i;
      EXPECT_EQ(FOwner.notes[i].lParam, c.expected[i].second) << i;
      EXPECT_NEAR(FOwner.notes[i].position, c.positions[i], 100) << i;
    }
  }
}

TEST_F(EngineTest, UnansweredLabelsAreSentAgain) {
  // Without the answer 1 nothing latches: the owner hears label 1 on every tick.
  TAudioEngine& e = *FEngine;
  FOwner.answer = 0;
  e.TimeLabels = {300000, 0, 0};
  e.CreateChannel(FLong, nullptr);
  e.Play();
  Run(500);
  EXPECT_EQ(FOwner.notes.size(), 10u);
  for (const TNote& n : FOwner.notes) EXPECT_EQ(n.lParam, 1);
}

TEST_F(EngineTest, FadesAndVolume) {
  TAudioEngine& e = *FEngine;
  e.CreateChannel(FLong, nullptr);
  e.Play();
  e.SetGainVolume(0);
  EXPECT_EQ(e.GetGainVolume(), 0);

  // Below 1 ms a fade takes 1 ms.
  EXPECT_TRUE(e.FadeIn(-5, 100));
  Run(50);
  EXPECT_FALSE(e.Sliding());
  EXPECT_EQ(e.GetGainVolume(), 100);

  // A fade of 0 ms sets the volume at once, so no slide is left running.
  e.SetGainVolume(0);
  EXPECT_FALSE(e.FadeIn(0, 80));
  EXPECT_FALSE(e.Sliding());
  EXPECT_EQ(e.GetGainVolume(), 80);

  // Above a minute it takes a minute.
  e.SetGainVolume(0);
  EXPECT_TRUE(e.FadeIn(90000, 50));
  Run(59000);
  EXPECT_TRUE(e.Sliding());
  Run(1100);
  EXPECT_FALSE(e.Sliding());
  EXPECT_EQ(e.GetGainVolume(), 50);

  // Setting the volume ends a running slide there.
  EXPECT_TRUE(e.FadeIn(10000, 100));
  Run(100);
  e.SetGainVolume(30);
  EXPECT_FALSE(e.Sliding());
  EXPECT_EQ(e.GetGainVolume(), 30);
}

TEST_F(EngineTest, FadeOutStopsWhenTheSlideEnds) {
  TAudioEngine& e = *FEngine;
  e.CreateChannel(FLong, nullptr);
  e.Play();
  e.FadeOutTime = 400;
  e.FadeOut();
  Run(200);
  EXPECT_EQ(e.EngineState(), psPlaying);
  EXPECT_TRUE(e.Sliding());
  Run(400);
  EXPECT_EQ(e.EngineState(), psStopped);
  EXPECT_EQ(e.SourceChannel(), 0u);
  // The unlatched labels 1 and 3 are still delivered before the stop.
  ASSERT_EQ(FOwner.notes.size(), 2u);
  EXPECT_EQ(FOwner.notes[0].lParam, 1);
  EXPECT_EQ(FOwner.notes[1].lParam, -3);  // label 1 was answered with 1
}

TEST_F(EngineTest, AttributesAndSpeakers) {
  TAudioEngine& e = *FEngine;
  e.UseMixer = false;  // the channel plays by itself, so its own flags carry the speakers
  e.CreateChannel(FLong, nullptr);
  ASSERT_EQ(e.ErrCode, 0);
  e.SetAttribute(caPan, -100);
  float pan = 0;
  ASSERT_TRUE(snd::ChannelGetAttribute(e.GetOutputChannel(), snd::TAttribute::Pan, pan));
  EXPECT_FLOAT_EQ(pan, -1.0f);

  e.SetSpeakerPos(snd::SpeakerRear);
  EXPECT_EQ(e.SpeakerPos(), uint32_t(snd::SpeakerRear));
  EXPECT_EQ(snd::ChannelFlags(e.GetOutputChannel(), 0, 0) & snd::SpeakerMask, uint32_t(snd::SpeakerRear));
  e.SetSpeakerPos(snd::SpeakerFront);
  EXPECT_EQ(snd::ChannelFlags(e.GetOutputChannel(), 0, 0) & snd::SpeakerMask, uint32_t(snd::SpeakerFront));
}

TEST_F(EngineTest, GainStageRunsOnTheOutputChannel) {
  // A square wave at 0.5 through the gain stage at -6 dB comes out of the mixer at about 0.25.
  QTemporaryDir dir;
  const QString loud = Write(dir, "loud.flac", audiotest::Square(5));
  TAudioEngine& e = *FEngine;
  e.CreateChannel(loud, nullptr);
  ASSERT_EQ(e.ErrCode, 0);
  e.PreAmp->Gain = -6;
  e.Play();
  Run(300);
  float left = 0, right = 0;
  snd::ChannelGetLevel(MainMixer, &left, &right);
  EXPECT_NEAR(left, 0.5 * std::pow(10.0, -6 / 20.0), 0.02);
  e.PreAmp->Gain = -20;
  e.PreAmp->Mute = -20;
  Run(300);
  snd::ChannelGetLevel(MainMixer, &left, &right);
  EXPECT_LT(left, 0.001);
}

TEST_F(EngineTest, EffectsAttachAndDetach) {
  TAudioEngine& e = *FEngine;
  e.CreateChannel(FPadded, nullptr);
  ASSERT_EQ(e.ErrCode, 0);
  e.SetReverb();
  e.SetEcho();
  e.SetEcho2();
  e.SetComp();
  e.AutoAmp = FX_AUTOAMPPRESET{0.5f, 0.01f, 0.01f, 1.0f};
  e.UpdAutoAmp();
  e.SetAutoAmp();
  e.AddEqualizer();
  EXPECT_TRUE(e.IsReverb && e.IsEcho && e.IsEcho2 && e.IsComp && e.IsAutoAmp);
  // delay_b is one second of the channel in bytes: 48 kHz stereo float.
  EXPECT_EQ(e.AutoAmpState().delay_b, 384000);
  e.UpdateEq(3, 6);
  EXPECT_EQ(e.CurPreset[3], 6);
  e.Play();
  Run(200);
  e.Stop();
  EXPECT_FALSE(e.IsReverb || e.IsEcho || e.IsEcho2 || e.IsAutoAmp);
}

TEST_F(EngineTest, WatchTimerRunsOnTheEventLoop) {
  TAudioEngine& e = *FEngine;
  FOwner.answer = 0;
  e.TimeLabels = {300000, 0, 0};  // label 1 is due on every step
  e.CreateChannel(FLong, nullptr);
  e.Play();
  e.SetWatchTimerEnabled(true);
  QTest::qWait(200);
  e.SetWatchTimerEnabled(false);
  EXPECT_GE(FOwner.notes.size(), 1u);  // never asserts a pace: the machine may be busy
}

TEST_F(SilenceTimeTest, VariantsReadTheHeadInTheirOwnBlocks) {
  // The sound starts on float 16 384, the first of the library's second block:
  // there the step back cannot leave the block; the track tool's block of 32 768
  // holds the silent float before it.
  TSignal s = MakeSilence(8192.0 / 48000, 48000);
  airvane::test::Append(s, audiotest::Square(1));
  const QString file = Write(FDir, "edge.flac", s);
  TSilenceData library, trackTool;
  ASSERT_TRUE(GetSilenceTimeOf(file, TSilenceVariant::Library, kThreshold, kThresholdEnd, library));
  ASSERT_TRUE(GetSilenceTimeOf(file, TSilenceVariant::TrackTool, kThreshold, kThresholdEnd, trackTool));
  EXPECT_EQ(library.start_bytes, 4u * 16384);
  EXPECT_EQ(trackTool.start_bytes, 4u * 16383);
}

TEST_F(EngineTest, TempoStreamWhenTheSettingAsks) {
  SysIni->SetFXTempo(true);
  TAudioEngine& e = *FEngine;
  e.CreateChannel(FPadded, nullptr);
  SysIni->SetFXTempo(false);
  ASSERT_EQ(e.ErrCode, 0);
  ASSERT_NE(e.GetOutputChannel(), e.SourceChannel());
  EXPECT_EQ(snd::TempoGetSource(e.GetOutputChannel()), e.SourceChannel());
  e.SetAttribute(caTempo, 50);
  e.SetAttribute(caPitch, -2);
  float tempo = 0, pitch = 0;
  ASSERT_TRUE(snd::ChannelGetAttribute(e.GetOutputChannel(), snd::TAttribute::Tempo, tempo));
  ASSERT_TRUE(snd::ChannelGetAttribute(e.GetOutputChannel(), snd::TAttribute::TempoPitch, pitch));
  EXPECT_FLOAT_EQ(tempo, 50);
  EXPECT_FLOAT_EQ(pitch, -2);
  e.Play();
  Run(1000);
  EXPECT_EQ(e.EngineState(), psPlaying);
  EXPECT_GT(e.GetSongPos(), 1000);  // the source runs ahead at one and a half times the pace
  const snd::THandle source = e.SourceChannel();
  e.Stop();
  EXPECT_EQ(snd::ChannelIsActive(source), snd::TActive::Stopped);
}
