// Loudness measurement on signals built in memory, and against two meters
// nobody here wrote: FFmpeg's ebur128 filter and libebur128.
#include "Loudness.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cmath>
#include <limits>
#include <numbers>
#include <random>

#ifdef AIRVANE_HAVE_EBUR128
#include <ebur128.h>
#endif

namespace snd = airvane::sound;

namespace {

struct TClip {
  int rate = 48000;
  int channels = 2;
  std::vector<float> samples;  // interleaved
};

double DbToLinear(double db) { return std::pow(10.0, db / 20.0); }

// A sine on the channels whose mask bit is set, silence on the others.
void AddSine(TClip& clip, double seconds, double freq, double dbfs, unsigned mask = ~0u, double phase = 0) {
  const auto frames = size_t(seconds * clip.rate);
  const size_t start = clip.samples.size() / size_t(clip.channels);
  clip.samples.resize((start + frames) * size_t(clip.channels), 0.0f);
  const double a = DbToLinear(dbfs);
  for (size_t i = 0; i < frames; ++i) {
    const float v = float(a * std::sin(2 * std::numbers::pi * freq * double(i) / clip.rate + phase));
    for (int c = 0; c < clip.channels; ++c)
      if (mask & (1u << c)) clip.samples[(start + i) * size_t(clip.channels) + size_t(c)] = v;
  }
}

void AddSilence(TClip& clip, double seconds) {
  clip.samples.resize(clip.samples.size() + size_t(seconds * clip.rate) * size_t(clip.channels), 0.0f);
}

// Band-limited noise: white noise through a one-pole low-pass, at a given RMS.
void AddNoise(TClip& clip, double seconds, double rmsDb, double smoothing, unsigned seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<double> n(0.0, 1.0);
  const auto frames = size_t(seconds * clip.rate);
  std::vector<double> state(size_t(clip.channels), 0.0);
  std::vector<float> block(frames * size_t(clip.channels));
  double sumSq = 0;
  for (size_t i = 0; i < block.size(); ++i) {
    double& s = state[i % size_t(clip.channels)];
    s = smoothing * s + (1 - smoothing) * n(rng);
    block[i] = float(s);
    sumSq += s * s;
  }
  const double scale = DbToLinear(rmsDb) / std::sqrt(sumSq / double(block.size()));
  for (float& v : block) v = float(v * scale);
  clip.samples.insert(clip.samples.end(), block.begin(), block.end());
}

snd::TLoudness Measure(const TClip& clip, size_t blockFrames = 4800) {
  snd::TLoudnessMeter meter(clip.rate, clip.channels);
  const size_t step = blockFrames * size_t(clip.channels);
  for (size_t at = 0; at < clip.samples.size(); at += step)
    meter.Feed(std::span<const float>(clip.samples).subspan(at, std::min(step, clip.samples.size() - at)));
  return meter.Result();
}

// 32-bit float WAV, so the oracles see exactly the samples we measured.
bool WriteFloatWav(const QString& path, const TClip& clip) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly)) return false;
  auto le32 = [](QByteArray& b, quint32 v) {
    for (int i = 0; i < 4; ++i) b.append(char(v >> (8 * i)));
  };
  auto le16 = [](QByteArray& b, quint16 v) { b.append(char(v)), b.append(char(v >> 8)); };
  const quint32 dataBytes = quint32(clip.samples.size() * 4);
  QByteArray h("RIFF");
  le32(h, 36 + dataBytes);
  h += "WAVEfmt ";
  le32(h, 16), le16(h, 3), le16(h, quint16(clip.channels)), le32(h, quint32(clip.rate));
  le32(h, quint32(clip.rate * clip.channels * 4)), le16(h, quint16(clip.channels * 4)), le16(h, 32);
  h += "data";
  le32(h, dataBytes);
  return f.write(h) == h.size() &&
         f.write(reinterpret_cast<const char*>(clip.samples.data()), qint64(dataBytes)) == qint64(dataBytes);
}

struct TFfmpegLoudness {
  double integrated = NAN, range = NAN, truePeak = NAN;
};

// The summary FFmpeg's ebur128 filter prints at the end of a run.
bool FfmpegMeasure(const QString& path, TFfmpegLoudness& out) {
  QProcess p;
  p.start(QStringLiteral("ffmpeg"), {"-nostdin", "-hide_banner", "-nostats", "-i", path, "-af",
                                     "ebur128=peak=true", "-f", "null", "-"});
  if (!p.waitForFinished(60000) || p.exitCode() != 0) return false;
  const QString text = QString::fromUtf8(p.readAllStandardError());
  const int summary = text.lastIndexOf(QStringLiteral("Summary:"));
  if (summary < 0) return false;
  const QString tail = text.mid(summary);
  auto number = [&](const char* pattern) {
    const auto m = QRegularExpression(QString::fromLatin1(pattern)).match(tail);
    return m.hasMatch() ? m.captured(1).toDouble() : NAN;
  };
  out.integrated = number(R"(I:\s+(-?[0-9.]+) LUFS)");
  out.range = number(R"(LRA:\s+(-?[0-9.]+) LU)");
  out.truePeak = number(R"(True peak:\s+Peak:\s+(-?[0-9.]+) dBFS)");
  return true;
}

}  // namespace

struct TToneCase {
  int rate;
  double dbfs;
  double expected;  // LUFS
};

class LoudnessOfTones : public ::testing::TestWithParam<TToneCase> {};

// A 1 kHz sine on both channels reads as its own level: the K-weighting and the
// -0.691 offset cancel at 1 kHz, whatever the sample rate.
TEST_P(LoudnessOfTones, StereoKiloHertzSineReadsItsLevel) {
  const auto& c = GetParam();
  TClip clip{c.rate, 2, {}};
  AddSine(clip, 10.0, 1000.0, c.dbfs);
  const auto result = Measure(clip);
  ASSERT_TRUE(result.integrated);
  EXPECT_NEAR(*result.integrated, c.expected, 0.1);
  ASSERT_TRUE(result.range);
  EXPECT_NEAR(*result.range, 0.0, 0.1);
  ASSERT_TRUE(result.samplePeak);
  EXPECT_NEAR(*result.samplePeak, c.dbfs, 0.01);
}

INSTANTIATE_TEST_SUITE_P(Rates, LoudnessOfTones,
                         ::testing::Values(TToneCase{44100, -23.0, -23.0}, TToneCase{48000, -23.0, -23.0},
                                           TToneCase{44100, -20.0, -20.0}, TToneCase{48000, -20.0, -20.0},
                                           TToneCase{96000, -23.0, -23.0}, TToneCase{32000, -23.0, -23.0}));

TEST(Loudness, ChannelWeightsOfFivePointOne) {
  // The same tone on one channel of a 5.1 stream: front channels count once,
  // surrounds 1.41 times (+1.5 dB), the LFE not at all.
  struct TCase {
    int channel;
    std::optional<double> expected;
  } cases[] = {{0, -26.01}, {2, -26.01}, {3, std::nullopt}, {4, -26.01 + 10 * std::log10(1.41)}};
  for (const auto& c : cases) {
    TClip clip{48000, 6, {}};
    AddSine(clip, 5.0, 1000.0, -23.0, 1u << c.channel);
    const auto result = Measure(clip);
    ASSERT_EQ(result.integrated.has_value(), c.expected.has_value()) << "channel " << c.channel;
    if (c.expected) {
      EXPECT_NEAR(*result.integrated, *c.expected, 0.1) << "channel " << c.channel;
    }
  }
}

TEST(Loudness, SilenceAndTooShortGiveNoValue) {
  TClip silent{44100, 2, {}};
  AddSilence(silent, 5.0);
  const auto s = Measure(silent);
  EXPECT_FALSE(s.integrated);
  EXPECT_FALSE(s.range);
  EXPECT_FALSE(s.samplePeak);
  EXPECT_FALSE(s.truePeak);

  // 300 ms: not one whole 400 ms gating block.
  TClip shortClip{44100, 2, {}};
  AddSine(shortClip, 0.3, 1000.0, -20.0);
  const auto t = Measure(shortClip);
  EXPECT_FALSE(t.integrated);
  EXPECT_FALSE(t.range);
  ASSERT_TRUE(t.samplePeak);  // a peak is still a peak
  EXPECT_NEAR(*t.samplePeak, -20.0, 0.01);

  // Below the absolute gate of -70 LUFS.
  TClip quiet{44100, 2, {}};
  AddSine(quiet, 5.0, 1000.0, -80.0);
  EXPECT_FALSE(Measure(quiet).integrated);
}

TEST(Loudness, RelativeGateLeavesOutTheQuietPassage) {
  // 10 s at -20 then 10 s at -40: the quiet half lies more than 10 LU below
  // the ungated mean, so integrated loudness is that of the loud half; without
  // the relative gate it would read about -23.
  TClip clip{48000, 2, {}};
  AddSine(clip, 10.0, 1000.0, -20.0);
  AddSine(clip, 10.0, 1000.0, -40.0);
  const auto result = Measure(clip);
  ASSERT_TRUE(result.integrated);
  EXPECT_NEAR(*result.integrated, -20.0, 0.2);
  ASSERT_TRUE(result.range);
  EXPECT_GT(*result.range, 15.0);  // both levels lie within the range gate
}

TEST(Loudness, BlockSizeDoesNotChangeTheResult) {
  TClip clip{44100, 2, {}};
  AddNoise(clip, 4.0, -18.0, 0.3, 7);
  AddSilence(clip, 1.0);
  AddSine(clip, 3.0, 3000.0, -12.0);
  const auto reference = Measure(clip, 44100);
  ASSERT_TRUE(reference.integrated && reference.range && reference.truePeak);
  for (size_t block : {1u, 37u, 441u, 4410u, 100000u}) {
    const auto r = Measure(clip, block);
    ASSERT_TRUE(r.integrated && r.range && r.truePeak) << block;
    EXPECT_NEAR(*r.integrated, *reference.integrated, 1e-9) << block;
    EXPECT_NEAR(*r.range, *reference.range, 1e-9) << block;
    EXPECT_NEAR(*r.truePeak, *reference.truePeak, 1e-6) << block;
  }
}

TEST(Loudness, TruePeakFindsThePeakBetweenSamples) {
  // A quarter-rate sine at 45 degrees: every sample lands at 0.707 of the
  // amplitude, the waveform itself peaks at full amplitude in between.
  TClip clip{48000, 2, {}};
  AddSine(clip, 2.0, 12000.0, -6.0, ~0u, std::numbers::pi / 4);
  const auto result = Measure(clip);
  ASSERT_TRUE(result.samplePeak && result.truePeak);
  EXPECT_NEAR(*result.samplePeak, -6.0 - 3.01, 0.05);
  EXPECT_NEAR(*result.truePeak, -6.0, 0.2);
}

#ifdef AIRVANE_HAVE_EBUR128
// libebur128 with the same samples: integrated loudness and range.
static bool Ebur128Measure(const TClip& clip, double& integrated, double& range, double& truePeak) {
  ebur128_state* st = ebur128_init(unsigned(clip.channels), unsigned(clip.rate),
                                   EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_TRUE_PEAK);
  if (!st) return false;
  if (clip.channels == 6) {
    const int map[6] = {EBUR128_LEFT,   EBUR128_RIGHT,         EBUR128_CENTER,
                        EBUR128_UNUSED, EBUR128_LEFT_SURROUND, EBUR128_RIGHT_SURROUND};
    for (unsigned c = 0; c < 6; ++c) ebur128_set_channel(st, c, map[c]);
  }
  ebur128_add_frames_float(st, clip.samples.data(), clip.samples.size() / size_t(clip.channels));
  bool ok = ebur128_loudness_global(st, &integrated) == EBUR128_SUCCESS &&
            ebur128_loudness_range(st, &range) == EBUR128_SUCCESS;
  truePeak = 0;
  for (unsigned c = 0; ok && c < unsigned(clip.channels); ++c) {
    double p = 0;
    ok = ebur128_true_peak(st, c, &p) == EBUR128_SUCCESS;
    truePeak = std::max(truePeak, p);
  }
  ebur128_destroy(&st);
  return ok;
}
#endif

// Music-like clips: noise bands, tones, silences and a quiet passage.
static std::vector<std::pair<const char*, TClip>> MusicLikeClips() {
  std::vector<std::pair<const char*, TClip>> clips;
  {
    TClip c{44100, 2, {}};
    AddNoise(c, 20.0, -20.0, 0.2, 1);
    AddNoise(c, 15.0, -30.0, 0.9, 2);  // a quiet, dark passage
    AddNoise(c, 20.0, -17.0, 0.5, 3);
    clips.emplace_back("noise bands with a quiet passage", std::move(c));
  }
  {
    TClip c{48000, 2, {}};
    AddSine(c, 12.0, 220.0, -14.0);
    AddSilence(c, 3.0);
    AddSine(c, 12.0, 5000.0, -24.0);
    AddNoise(c, 15.0, -22.0, 0.6, 4);
    AddSine(c, 10.0, 60.0, -10.0);  // deep bass, mostly below the high-pass
    clips.emplace_back("tones and silences", std::move(c));
  }
  {
    TClip c{48000, 6, {}};
    AddNoise(c, 20.0, -24.0, 0.4, 5);
    AddSine(c, 10.0, 1000.0, -28.0, 0b110000);
    clips.emplace_back("5.1 noise and surround tone", std::move(c));
  }
  {
    TClip c{44100, 1, {}};
    for (int i = 0; i < 8; ++i) AddNoise(c, 6.0, i % 2 ? -35.0 : -19.0, 0.3, 10 + unsigned(i));
    clips.emplace_back("mono alternating loud and soft", std::move(c));
  }
  return clips;
}

// A raised-cosine fade at both ends, so an interpolator's ringing at an abrupt
// start does not decide the true peak.
static void FadeEnds(TClip& clip, double seconds) {
  const size_t frames = clip.samples.size() / size_t(clip.channels);
  const auto fade = std::min(size_t(seconds * clip.rate), frames / 2);
  for (size_t i = 0; i < fade; ++i) {
    const float g = float(0.5 - 0.5 * std::cos(std::numbers::pi * double(i) / double(fade)));
    for (int c = 0; c < clip.channels; ++c) {
      clip.samples[i * size_t(clip.channels) + size_t(c)] *= g;
      clip.samples[(frames - 1 - i) * size_t(clip.channels) + size_t(c)] *= g;
    }
  }
}

TEST(LoudnessOracle, AgreesWithFfmpegEbur128) {
  if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty()) GTEST_SKIP() << "ffmpeg is not installed";
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  auto clips = MusicLikeClips();
  TClip peakClip{48000, 2, {}};
  AddSine(peakClip, 4.0, 12000.0, -3.0, ~0u, std::numbers::pi / 4);
  FadeEnds(peakClip, 0.05);
  clips.emplace_back("quarter-rate sine at 45 degrees", std::move(peakClip));
  for (const auto& [name, clip] : clips) {
    const QString path = dir.filePath(QStringLiteral("clip.wav"));
    ASSERT_TRUE(WriteFloatWav(path, clip));
    TFfmpegLoudness ff;
    ASSERT_TRUE(FfmpegMeasure(path, ff)) << name;
    const auto ours = Measure(clip);
    ASSERT_TRUE(ours.integrated && ours.range && ours.truePeak) << name;
    // FFmpeg prints one decimal, so allow its rounding on top of the goal.
    EXPECT_NEAR(*ours.integrated, ff.integrated, 0.2 + 0.05) << name;
    EXPECT_NEAR(*ours.range, ff.range, 0.5 + 0.05) << name;
    EXPECT_NEAR(*ours.truePeak, ff.truePeak, 0.3 + 0.05) << name;
  }
}

TEST(Loudness, FileThroughTheDecoder) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  TClip clip{44100, 2, {}};
  AddSine(clip, 6.0, 1000.0, -23.0);
  const QString path = dir.filePath(QStringLiteral("tone.wav"));
  ASSERT_TRUE(WriteFloatWav(path, clip));
  snd::TLoudness result;
  ASSERT_TRUE(snd::MeasureFileLoudness(path, result));
  ASSERT_TRUE(result.integrated);
  EXPECT_NEAR(*result.integrated, -23.0, 0.1);

  std::atomic<bool> cancel{true};
  EXPECT_FALSE(snd::MeasureFileLoudness(path, result, &cancel));
  EXPECT_FALSE(snd::MeasureFileLoudness(dir.filePath(QStringLiteral("missing.wav")), result));
}

// The meter has portable inner loops and, where the processor has AVX2,
// 256-bit ones; both must measure the same.
namespace {

using snd::detail::TLoudnessKernels;

// Meters made while this lives use the given inner loops.
class TKernelChoice {
 public:
  explicit TKernelChoice(TLoudnessKernels kernels) { snd::detail::SelectLoudnessKernels(kernels); }
  ~TKernelChoice() { snd::detail::SelectLoudnessKernels(TLoudnessKernels::Best); }
  TKernelChoice(const TKernelChoice&) = delete;
  TKernelChoice& operator=(const TKernelChoice&) = delete;
};

std::vector<TLoudnessKernels> KernelsOfThisMachine() {
  std::vector<TLoudnessKernels> kernels{TLoudnessKernels::Portable};
  if (snd::detail::WideLoudnessKernelsAvailable()) kernels.push_back(TLoudnessKernels::Best);
  return kernels;
}

const char* KernelName(TLoudnessKernels kernels) {
  return kernels == TLoudnessKernels::Portable ? "portable" : "wide";
}

}  // namespace

struct TInterSampleCase {
  int rate;
  int channels;
  int channel;            // the one carrying the tone; the others are silent
  double phase;           // of the quarter-rate sine: pi/4 peaks half-way between samples, pi/8 a quarter after one
  size_t blockFrames;     // as fed
  double samplePeak;      // dBFS, for a -6 dBFS tone
};

class TruePeakOfOneChannel : public ::testing::TestWithParam<TInterSampleCase> {};

// The interpolator sees each channel on its own whatever the channel count and
// however the frames are split into blocks: a tone on one channel reads its
// own peak, found between the samples, with both kinds of inner loop.
TEST_P(TruePeakOfOneChannel, FindsThePeakBetweenSamples) {
  const auto& c = GetParam();
  for (const auto kernels : KernelsOfThisMachine()) {
    const TKernelChoice choice(kernels);
    TClip clip{c.rate, c.channels, {}};
    AddSilence(clip, 0.2);
    AddSine(clip, 1.0, c.rate / 4.0, -6.0, 1u << c.channel, c.phase);
    AddSilence(clip, 0.2);
    const auto result = Measure(clip, c.blockFrames);
    ASSERT_TRUE(result.samplePeak && result.truePeak) << KernelName(kernels);
    EXPECT_NEAR(*result.samplePeak, c.samplePeak, 0.05) << KernelName(kernels);
    EXPECT_NEAR(*result.truePeak, -6.0, 0.2) << KernelName(kernels);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, TruePeakOfOneChannel,
    ::testing::Values(
        TInterSampleCase{48000, 1, 0, std::numbers::pi / 4, 4800, -9.01},
        TInterSampleCase{44100, 1, 0, std::numbers::pi / 8, 7, -6.69},
        TInterSampleCase{48000, 2, 1, std::numbers::pi / 4, 1, -9.01},
        TInterSampleCase{44100, 2, 0, std::numbers::pi / 8, 4410, -6.69},
        TInterSampleCase{48000, 3, 2, std::numbers::pi / 8, 37, -6.69},
        TInterSampleCase{48000, 6, 4, std::numbers::pi / 4, 4800, -9.01},
        TInterSampleCase{48000, 6, 5, std::numbers::pi / 8, 13, -6.69},
        // 2x oversampling from 96 kHz: only the half-sample phase exists.
        TInterSampleCase{96000, 2, 1, std::numbers::pi / 4, 9600, -9.01}));

// The interpolator is time-invariant, so moving a signal by whole frames must
// not change its true peak; a meter that skips quiet stretches must still see
// a loud burst that lands anywhere in or just before a stretch. A quieter
// burst first sets the running peak that the skipping compares with.
TEST(LoudnessKernels, TruePeakDoesNotDependOnWhereTheBurstFalls) {
  // Bursts on the first channel of a 5.1 stream: many frames' worth of other
  // channels lie between a burst and the outputs it drives.
  constexpr int Channels = 6;
  auto burst = [](TClip& clip, double dbfs) {
    const double a = DbToLinear(dbfs);
    for (int i = 0; i < 6; ++i) {
      clip.samples.push_back(float(a * std::sin(std::numbers::pi / 2 * i + std::numbers::pi / 4)));
      clip.samples.resize(clip.samples.size() + Channels - 1, 0.0f);
    }
  };
  for (const auto kernels : KernelsOfThisMachine()) {
    const TKernelChoice choice(kernels);
    std::optional<double> first;
    for (int offset = 0; offset < 100; ++offset) {
      TClip clip{48000, Channels, {}};
      AddSilence(clip, 0.5);
      burst(clip, -12.0);
      clip.samples.resize(clip.samples.size() + size_t(Channels * (1000 + offset)), 0.0f);
      burst(clip, -3.0);
      AddSilence(clip, 0.5);
      const auto result = Measure(clip, 50);  // bursts across block boundaries too
      ASSERT_TRUE(result.truePeak) << offset;
      if (!first) first = *result.truePeak;
      EXPECT_NEAR(*result.truePeak, *first, 1e-6) << KernelName(kernels) << ", offset " << offset;
    }
    EXPECT_GT(*first, -3.0 - 0.5) << KernelName(kernels);  // the louder burst decides it
  }
}

// A damaged file (a float WAV, say) can hold NaN samples: every figure comes
// out as if those samples were silent.
TEST(LoudnessKernels, NanSamplesCountAsSilence) {
  for (const auto kernels : KernelsOfThisMachine()) {
    const TKernelChoice choice(kernels);
    TClip clean{48000, 2, {}};
    AddSine(clean, 1.0, 997.0, -20.0, ~0u, 0.3);
    AddSilence(clean, 0.2);
    AddSine(clean, 3.0, 12000.0, -3.0, ~0u, std::numbers::pi / 4);
    TClip damaged = clean;
    // In the quiet tone, at the start of a stretch, in the silence and in the loud part.
    for (const size_t frame : {size_t(1000), size_t(48000), size_t(48000 + 1280), size_t(80000)}) {
      damaged.samples[frame * 2] = std::numeric_limits<float>::quiet_NaN();
      clean.samples[frame * 2] = 0.0f;
    }
    const auto a = Measure(clean, 1000), b = Measure(damaged, 1000);
    ASSERT_TRUE(a.integrated && a.samplePeak && a.truePeak) << KernelName(kernels);
    ASSERT_TRUE(b.integrated && b.samplePeak && b.truePeak) << KernelName(kernels);
    EXPECT_NEAR(*b.integrated, *a.integrated, 1e-6) << KernelName(kernels);
    EXPECT_NEAR(*b.samplePeak, *a.samplePeak, 1e-6) << KernelName(kernels);
    EXPECT_NEAR(*b.truePeak, *a.truePeak, 0.01) << KernelName(kernels);
  }
}

TEST(LoudnessKernels, PortableAndWideAgree) {
  if (!snd::detail::WideLoudnessKernelsAvailable()) GTEST_SKIP() << "this processor has no AVX2";
  auto clips = MusicLikeClips();
  TClip high{96000, 2, {}};
  AddNoise(high, 8.0, -16.0, 0.1, 21);
  clips.emplace_back("96 kHz noise", std::move(high));
  for (const auto& [name, clip] : clips) {
    snd::TLoudness portable, wide;
    {
      const TKernelChoice choice(TLoudnessKernels::Portable);
      portable = Measure(clip, 1000);
    }
    wide = Measure(clip, 1000);
    ASSERT_TRUE(portable.integrated && portable.range && portable.truePeak && portable.samplePeak) << name;
    ASSERT_TRUE(wide.integrated && wide.range && wide.truePeak && wide.samplePeak) << name;
    EXPECT_NEAR(*portable.integrated, *wide.integrated, 1e-9) << name;
    EXPECT_NEAR(*portable.range, *wide.range, 1e-9) << name;
    EXPECT_DOUBLE_EQ(*portable.samplePeak, *wide.samplePeak) << name;
    EXPECT_NEAR(*portable.truePeak, *wide.truePeak, 1e-4) << name;
  }
}

#ifdef AIRVANE_HAVE_EBUR128
// Every inner loop this processor can run, against libebur128 on the same samples.
TEST(LoudnessOracle, AgreesWithLibebur128) {
  for (const auto kernels : KernelsOfThisMachine()) {
    const TKernelChoice choice(kernels);
    for (const auto& [name, clip] : MusicLikeClips()) {
      double integrated = 0, range = 0, truePeak = 0;
      ASSERT_TRUE(Ebur128Measure(clip, integrated, range, truePeak)) << name;
      const auto ours = Measure(clip);
      ASSERT_TRUE(ours.integrated && ours.range && ours.truePeak) << KernelName(kernels) << ", " << name;
      EXPECT_NEAR(*ours.integrated, integrated, 0.2) << KernelName(kernels) << ", " << name;
      EXPECT_NEAR(*ours.range, range, 0.5) << KernelName(kernels) << ", " << name;
      EXPECT_NEAR(*ours.truePeak, 20 * std::log10(truePeak), 0.3) << KernelName(kernels) << ", " << name;
    }
  }
}
#endif
