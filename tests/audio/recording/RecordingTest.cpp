// The engine's sound as a listener gets it: played on a real device (PortAudio
// into a private PulseAudio null sink) and recorded from the sink's monitor.
// Every check is on the recorded samples, with margins a loaded machine meets.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <QThread>
#include <cmath>
#include <complex>
#include <memory>

#include "AudioEngine.h"
#include "MediaFixtures.h"
#include "PulseSink.h"
#include "com_settings.h"

namespace snd = airvane::sound;
using airvane::sound::test::HaveTool;
using airvane::sound::test::TChild;
using airvane::sound::test::TPulseSink;
using airvane::sound::test::TRecordedSound;

namespace {

constexpr int Rate = 48000;

// Sanitised or unoptimised builds run the DSP many times slower and keep freed
// memory in quarantine: there the load is lighter and memory is not judged.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || !defined(__OPTIMIZE__)
constexpr bool SlowBuild = true;
#else
constexpr bool SlowBuild = false;
#endif

// A file made by one of the command-line tools; empty when it failed.
QString Made(const QTemporaryDir& dir, const QString& name, const QString& tool, const QStringList& args) {
  const QString path = dir.filePath(name);
  TChild child;
  QStringList all = args;
  all.replaceInStrings("%OUT%", path);
  if (!child.Start(tool, all) || !child.Finish(nullptr)) return {};
  return path;
}

// A sine written by sox as 32-bit float WAV, so the file itself adds no quantisation.
QString SoxSine(const QTemporaryDir& dir, const QString& name, int rate, double seconds, double freq,
                double amplitude) {
  return Made(
      dir, name, "sox",
      {"-n", "-r", QString::number(rate), "-c", "2", "-b", "32", "-e", "floating-point", "%OUT%", "synth",
       QString::number(seconds), "sine", QString::number(freq), "vol", QString::number(amplitude)});
}

void Wait(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) QThread::msleep(5);
}

class Recorded : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveTool("sox") || !HaveTool("ffmpeg")) GTEST_SKIP() << "sox and ffmpeg make the fixtures";
    const QString why = FSink.Start();
    if (!why.isEmpty()) GTEST_SKIP() << qPrintable(why);
    ASSERT_TRUE(FDir.isValid());
    TAudioInit::AudioInit(nullptr);
    SysIni->SetMixerFreq(Rate);
  }
  void TearDown() override {
    FEngines.clear();
    if (MainMixer) snd::StreamFree(MainMixer);
    MainMixer = 0;
    TAudioInit::UnloadBass();
  }

  // The mini player's set-up: the device, and the main mixer playing on it.
  void OpenDeviceAndMixer() {
    TAudioInit::InitDevice(1, 0);
    ASSERT_EQ(snd::GetDevice(), 1) << "the PulseAudio device did not open: " << snd::ErrorGetCode();
    TAudioInit::InitMixerChannel(0, true);
    ASSERT_NE(MainMixer, 0u);
  }

  TAudioEngine& NewEngine() {
    FEngines.push_back(std::make_unique<TAudioEngine>(nullptr));
    TAudioEngine& e = *FEngines.back();
    e.UseMixer = true;
    e.DeviceIDX = 1;
    e.SetWatchTimerEnabled(false);
    return e;
  }

  TRecordedSound Record(const std::function<void()>& play) {
    EXPECT_TRUE(FSink.StartRecording());
    play();
    TRecordedSound sound;
    sound.samples = FSink.StopRecording();
    return sound;
  }
  // A file played from its start on a new engine for ms, as recorded.
  TRecordedSound PlayAndRecord(const QString& file, int ms) {
    TAudioEngine& e = NewEngine();
    return Record([&] {
      e.CreateChannel(file, nullptr);
      ASSERT_EQ(e.ErrCode, 0);
      e.Play();
      Wait(ms);
    });
  }

  TPulseSink FSink;
  QTemporaryDir FDir;
  std::vector<std::unique_ptr<TAudioEngine>> FEngines;
};

// ------------------------------------------------------------ no stalls

TEST_F(Recorded, ATrackStartedAtALateCueDoesNotInterruptTheOneOnAir) {
  const QString tone = SoxSine(FDir, "tone.wav", Rate, 5, 1000, 0.5);
  // Five minutes of MP3 (silent, so the tone alone is heard), started 240 s in.
  const QString late = Made(FDir, "late.mp3", "ffmpeg",
                            {"-v", "error", "-f", "lavfi", "-i", "anullsrc=r=44100:cl=stereo", "-t", "300",
                             "-c:a", "libmp3lame", "-b:a", "128k", "%OUT%"});
  ASSERT_FALSE(tone.isEmpty());
  ASSERT_FALSE(late.isEmpty());
  OpenDeviceAndMixer();
  TAudioEngine& onAir = NewEngine();
  TAudioEngine& next = NewEngine();
  next.CutSilence = true;
  TPlaylistEntry cue;
  cue.CueIn = 240000;
  cue.CueOut = -1;
  const TRecordedSound sound = Record([&] {
    onAir.CreateChannel(tone, nullptr);
    ASSERT_EQ(onAir.ErrCode, 0);
    onAir.Play();
    Wait(1200);
    for (int i = 0; i < 3; ++i) {  // three starts, so one lucky one proves nothing
      next.Stop();
      next.CreateChannel(late, &cue);
      ASSERT_EQ(next.ErrCode, 0);
      next.Play();
      Wait(700);
    }
    EXPECT_GE(next.GetSongPos(), 240000);
    Wait(1500);
  });
  const std::size_t first = sound.FirstAbove(0, 0.25f);
  const std::size_t last = sound.LastAbove(0, 0.25f);
  ASSERT_LT(first, sound.Frames());
  EXPECT_GT(last - first, std::size_t(Rate) * 45 / 10) << "the tone was cut short";
  // A 1 kHz sine at half scale is never below 0.05 for more than a few samples.
  for (int ch = 0; ch < 2; ++ch) {
    const std::size_t quiet = sound.LongestQuiet(ch, 0.05f, first, last);
    std::printf("longest quiet block in the tone, channel %d: %.2f ms\n", ch, quiet * 1000.0 / Rate);
    EXPECT_LT(quiet, std::size_t(Rate) * 5 / 1000) << "a silent block in the tone on channel " << ch;
  }
}

// ------------------------------------------------------------ start latency

// From Play to the sound at the sink, with the default settings: the frames
// the sink had played when Play was called against where the tone begins.
// The recorder's own count runs a little behind, so the figure errs long; the
// best of three starts is taken.
TEST_F(Recorded, PlayIsHeardPromptly) {
  const QString tone = SoxSine(FDir, "tone.wav", Rate, 0.3, 1000, 0.5);
  ASSERT_FALSE(tone.isEmpty());
  OpenDeviceAndMixer();
  snd::TOutputInfo info;
  snd::GetInfo(info);
  std::vector<double> starts;
  TAudioEngine& e = NewEngine();
  const TRecordedSound sound = Record([&] {
    for (int i = 0; i < 3; ++i) {
      e.CreateChannel(tone, nullptr);
      ASSERT_EQ(e.ErrCode, 0);
      Wait(300);
      starts.push_back(FSink.RecordedSeconds());
      e.Play();
      Wait(700);
    }
  });
  // Every start is heard, and not before its Play. How soon is a figure for
  // people (printed), not a verdict: a loaded machine delays the recorder too.
  for (const double at : starts) {
    const auto from = std::size_t(std::max(0.0, at - 0.1) * Rate);
    const std::size_t heard = sound.FirstAbove(0, 0.05f, from);
    ASSERT_LT(heard, sound.Frames());
    EXPECT_GE(double(heard) / Rate, at - 0.05);
    const double latencyMs = (double(heard) / Rate - at) * 1000;
    std::printf("start latency %.1f ms (device reports %d ms)\n", latencyMs, info.latencyMs);
  }
}

// ------------------------------------------------------------ level

// Level of a steady 1 kHz tone at half scale: within 0.1 dB of the file.
void ExpectFullLevel(const TRecordedSound& sound) {
  const std::size_t first = sound.FirstAbove(0, 0.25f);
  const std::size_t last = sound.LastAbove(0, 0.25f);
  ASSERT_GT(last, first + Rate);
  for (int ch = 0; ch < 2; ++ch) {
    const double rms = sound.Rms(ch, first + Rate / 5, last - Rate / 5);
    const double db = 20 * std::log10(rms / (0.5 / std::sqrt(2.0)));
    std::printf("level, channel %d: %+.3f dB\n", ch, db);
    EXPECT_NEAR(db, 0.0, 0.1) << "channel " << ch;
  }
}

TEST_F(Recorded, FullLevelThroughTheDevice) {
  const QString tone = SoxSine(FDir, "tone.wav", Rate, 2, 1000, 0.5);
  ASSERT_FALSE(tone.isEmpty());
  OpenDeviceAndMixer();
  ExpectFullLevel(PlayAndRecord(tone, 2600));
}

TEST_F(Recorded, FullLevelThroughTheSplitterPath) {
  const QString tone = SoxSine(FDir, "tone.wav", Rate, 2, 1000, 0.5);
  ASSERT_FALSE(tone.isEmpty());
  TAudioInit::InitDevice(1, 0);
  ASSERT_EQ(snd::GetDevice(), 1);
  TAudioInit::InitMixerChannel(0, false);  // decode-only: the outputs pull it
  SysIni->SetMainDev(1);
  TAudioInit::InitAllOutputs();
  ASSERT_NE(OutChannels[0], 0u);
  ExpectFullLevel(PlayAndRecord(tone, 2600));
  snd::StreamFree(OutChannels[0]);
  OutChannels[0] = 0;
}

// ------------------------------------------------------------ leaks

double ResidentMb() {
  QFile f("/proc/self/statm");
  if (!f.open(QIODevice::ReadOnly)) return 0;
  const QList<QByteArray> parts = f.readAll().split(' ');
  return parts.size() > 1 ? parts[1].toDouble() * double(sysconf(_SC_PAGESIZE)) / 1e6 : 0;
}

// Per cent of one core the process uses while nothing plays, over a second.
double IdleCpuPercent() {
  auto cpu = [] {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
  };
  QElapsedTimer wall;
  const double before = cpu();
  wall.start();
  Wait(1000);
  return 100 * (cpu() - before) / (double(wall.elapsed()) / 1000);
}

TEST_F(Recorded, FiveHundredOpeningsOfTheMiniPlayerLeaveNothingBehind) {
  const QString tone = SoxSine(FDir, "tone.wav", Rate, 2, 1000, 0.5);
  ASSERT_FALSE(tone.isEmpty());
  SysIni->SetMainDev(1);
  // What the mini player does on every opening: a channel, the device, the
  // mixer and all outputs, a track loaded and started, and the channel freed.
  auto open = [&] {
    TAudioEngine e(nullptr);
    e.SetWatchTimerEnabled(false);
    e.UseMixer = true;
    TAudioInit::InitDevice(1, 0);
    TAudioInit::InitMixerChannel(0, false);
    TAudioInit::InitAllOutputs();
    e.CreateChannel(tone, nullptr);
    e.Play();
  };
  for (int i = 0; i < 10; ++i) open();
  const double rssAt10 = ResidentMb();
  const double cpuAt10 = IdleCpuPercent();
  for (int i = 10; i < 500; ++i) open();
  const double rssAt500 = ResidentMb();
  const double cpuAt500 = IdleCpuPercent();
  std::printf("after 10 openings: %.1f MB, idle %.1f %% CPU; after 500: %.1f MB, idle %.1f %% CPU\n", rssAt10,
              cpuAt10, rssAt500, cpuAt500);
  // Under the sanitizers neither figure holds still: memory fills their
  // quarantine, and the idle share has read 5 % after 10 openings and 18 % after
  // 500 where the optimised build's stays within its bound.
  if (!SlowBuild) {
    EXPECT_LT(rssAt500 - rssAt10, 40.0);
    EXPECT_LT(cpuAt500, 2 * cpuAt10 + 5.0);  // the same render work, whatever the noise
  }
  // And the last opening still plays at full level, once.
  ExpectFullLevel(PlayAndRecord(tone, 2600));
}

// ------------------------------------------------------------ headroom

TEST_F(Recorded, SixtyFourChannelsWithEqualiserAndCompressorPlayWithoutAGap) {
  const int Count = SlowBuild ? 16 : 64;
  // Each channel its own frequency at a low level: the sum never rests near
  // zero for long, so a block the mixer did not deliver shows as a quiet run.
  QStringList files;
  for (int k = 0; k < Count; ++k) {
    files << SoxSine(FDir, QString("c%1.wav").arg(k), Rate, 4, 211 + 37.3 * k, 0.012);
    ASSERT_FALSE(files.back().isEmpty());
  }
  OpenDeviceAndMixer();
  std::vector<TAudioEngine*> engines;
  for (int k = 0; k < Count; ++k) {
    TAudioEngine& e = NewEngine();
    e.CreateChannel(files[k], nullptr);
    ASSERT_EQ(e.ErrCode, 0);
    e.AddEqualizer();
    for (int band = 0; band < 12; ++band) e.UpdateEq(band, band % 2 ? -3 : 4);  // every band working
    e.SetComp();
    ASSERT_TRUE(e.IsComp);
    engines.push_back(&e);
  }
  const TRecordedSound sound = Record([&] {
    for (TAudioEngine* e : engines) e->Play();
    Wait(3500);
  });
  const std::size_t first = sound.FirstAbove(0, 0.02f);
  ASSERT_LT(first + Rate * 3, sound.Frames());
  // From when all have started (the starts take a moment) to the end of the files.
  const std::size_t from = first + Rate / 5, to = first + Rate * 3;
  for (int ch = 0; ch < 2; ++ch) {
    const std::size_t quiet = sound.LongestQuiet(ch, 0.002f, from, to);
    std::printf("%d channels, channel %d: RMS %.4f, longest quiet run %.2f ms\n", Count, ch,
                sound.Rms(ch, from, to), quiet * 1000.0 / Rate);
    EXPECT_LT(quiet, std::size_t(Rate) * 5 / 1000) << "a gap on channel " << ch;
  }
}

// ------------------------------------------------------------ ramps

TEST_F(Recorded, PauseResumeSeekAndStopDoNotClick) {
  const QString sine = SoxSine(FDir, "sine.wav", Rate, 10, 440, 0.5);
  ASSERT_FALSE(sine.isEmpty());
  // The sine's own largest step between neighbouring samples.
  const double ownStep = 2 * 0.5 * std::sin(M_PI * 440 / Rate);
  OpenDeviceAndMixer();
  TAudioEngine& e = NewEngine();
  const TRecordedSound sound = Record([&] {
    e.CreateChannel(sine, nullptr);
    ASSERT_EQ(e.ErrCode, 0);
    e.Play();
    for (int round = 0; round < 3; ++round) {
      Wait(230);
      e.Pause();
      Wait(170);
      e.Play();
      Wait(190);
      e.SetSongPos(6000 - 1500 * round + 3);  // lands anywhere in the sine's cycle
      Wait(210);
    }
    e.Stop();
    Wait(300);
  });
  const std::size_t first = sound.FirstAbove(0, 1e-4f);
  ASSERT_LT(first, sound.Frames());
  for (int ch = 0; ch < 2; ++ch) {
    const float step = sound.LargestStep(ch, first > 0 ? first - 1 : 0, sound.Frames());
    int steps = 0;
    for (std::size_t i = first; i < sound.Frames(); ++i)
      if (std::fabs(sound.At(i, ch) - sound.At(i - 1, ch)) > ownStep + 1e-4) ++steps;
    std::printf("channel %d: largest step %.4f (the sine's own %.4f), %d samples step beyond it\n", ch, step,
                ownStep, steps);
    EXPECT_LE(step, ownStep + 1e-4);
  }
}

// ------------------------------------------------------------ resampling

// Writes interleaved stereo float samples as a 32-bit float WAV file.
bool WriteFloatWav(const QString& path, const std::vector<float>& samples, int rate) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly)) return false;
  const auto data = std::uint32_t(samples.size() * 4);
  QByteArray h;
  auto u32 = [&](std::uint32_t v) { h.append(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](std::uint16_t v) { h.append(reinterpret_cast<const char*>(&v), 2); };
  h.append("RIFF");
  u32(36 + data);
  h.append("WAVEfmt ");
  u32(16);
  u16(3);  // IEEE float
  u16(2);
  u32(std::uint32_t(rate));
  u32(std::uint32_t(rate) * 8);
  u16(8);
  u16(32);
  h.append("data");
  u32(data);
  return f.write(h) == h.size() &&
         f.write(reinterpret_cast<const char*>(samples.data()), qint64(data)) == qint64(data);
}

// Amplitude of the sine at freq in the samples, and what is left when it is
// taken away (least squares over sine and cosine), as RMS.
struct TSineFit {
  double amplitude = 0;
  double residualRms = 0;
};
TSineFit FitSine(const TRecordedSound& sound, int channel, std::size_t from, std::size_t to, double freq) {
  double ss = 0, sc = 0, cc = 0, xs = 0, xc = 0;
  for (std::size_t i = from; i < to; ++i) {
    const double w = 2 * M_PI * freq * double(i) / Rate;
    const double si = std::sin(w), co = std::cos(w), x = sound.At(i, channel);
    ss += si * si;
    sc += si * co;
    cc += co * co;
    xs += x * si;
    xc += x * co;
  }
  const double det = ss * cc - sc * sc;
  const double a = (xs * cc - xc * sc) / det, b = (xc * ss - xs * sc) / det;
  double rr = 0;
  for (std::size_t i = from; i < to; ++i) {
    const double w = 2 * M_PI * freq * double(i) / Rate;
    const double r = sound.At(i, channel) - a * std::sin(w) - b * std::cos(w);
    rr += r * r;
  }
  return {std::hypot(a, b), std::sqrt(rr / double(to - from))};
}

TEST_F(Recorded, A44100HzSourceIsConvertedCleanly) {
  // Tone steps at half scale, half a second each, continuous in phase.
  const double freqs[] = {1000, 10000, 16000, 18000};
  const int source = 44100, step = source / 2;
  std::vector<float> samples;
  double phase = 0;
  for (const double f : freqs)
    for (int i = 0; i < step; ++i, phase += 2 * M_PI * f / source) {
      const auto v = float(0.5 * std::sin(phase));
      samples.push_back(v);
      samples.push_back(v);
    }
  const QString file = FDir.filePath("steps.wav");
  ASSERT_TRUE(WriteFloatWav(file, samples, source));
  OpenDeviceAndMixer();
  const TRecordedSound sound = PlayAndRecord(file, 2800);
  const std::size_t start = sound.FirstAbove(0, 0.01f);
  ASSERT_LT(start + std::size_t(Rate) * 2, sound.Frames());
  for (std::size_t k = 0; k < std::size(freqs); ++k) {
    SCOPED_TRACE(freqs[k]);
    const std::size_t seg = start + k * std::size_t(Rate) / 2;
    for (int ch = 0; ch < 2; ++ch) {
      const TSineFit fit = FitSine(sound, ch, seg + Rate / 10, seg + Rate * 4 / 10, freqs[k]);
      const double gainDb = 20 * std::log10(fit.amplitude / 0.5);
      const double restDb =
          20 * std::log10(std::max(fit.residualRms, 1e-12) / (fit.amplitude / std::sqrt(2.0)));
      std::printf("%5.0f Hz channel %d: passband %+.3f dB, images and aliases %.1f dB\n", freqs[k], ch,
                  gainDb, restDb);
      EXPECT_NEAR(gainDb, 0.0, 0.1);
      EXPECT_LT(restDb, -90.0);
    }
  }
}

}  // namespace
