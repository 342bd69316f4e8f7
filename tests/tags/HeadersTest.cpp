#include <gtest/gtest.h>

#include "MPEGaudio.h"
#include "TagFile.h"
#include "TagFixtures.h"
#include "WAVfile.h"

using namespace tagtest;

namespace {

QByteArray Frames(const char header[4], int length, int count) {
  QByteArray frame(length, '\0');
  frame.replace(0, 4, QByteArray(header, 4));
  QByteArray out;
  for (int i = 0; i < count; ++i) out += frame;
  return out;
}

QByteArray Le16(uint16_t v) {
  const char b[2] = {char(v), char(v >> 8)};
  return QByteArray(b, 2);
}

QByteArray Wav(uint16_t format, uint16_t channels, uint32_t rate, const QByteArray& afterFmt) {
  const uint16_t align = uint16_t(channels * 2);
  return QByteArray("RIFF") + Le32(uint32_t(36 + afterFmt.size())) + "WAVEfmt " + Le32(16) + Le16(format) +
         Le16(channels) + Le32(rate) + Le32(rate * align) + Le16(align) + Le16(16) + afterFmt;
}

}  // namespace

TEST(MPEGaudio, FindsTheFirstFrameThatLeadsToAnother) {
  // MPEG-2 layer III, 64 kbit/s, 22 050 Hz, mono: 72 x 64000 / 22050 = 208 bytes (truncated).
  const char header[4] = {char(0xFF), char(0xF3), char(0x80), char(0xC0)};
  // A false sync first: a valid-looking header whose frame length leads nowhere.
  const QByteArray bytes = Id3v2Tag(3, Frame(3, "TIT2", Latin1Text("x")), 100) +
                           QByteArray("\xFF\xFB\x90\x00zz", 6) + Frames(header, 208, 20) +
                           Id3v1Block("t", "", "", "", "", 1);
  tagio::TMemorySource source(bytes);
  TMPEGaudio mpeg;
  ASSERT_TRUE(mpeg.ReadFromSource(source));
  ASSERT_TRUE(mpeg.Frame().Found);
  EXPECT_EQ(mpeg.Frame().Position, 6);
  EXPECT_EQ(TMPEGaudio::FrameLength(mpeg.Frame()), 208);
  EXPECT_EQ(mpeg.SampleRate(), 22050);
  EXPECT_EQ(mpeg.BitRate(), 64);
  EXPECT_EQ(mpeg.ChannelMode(), "Mono");
  EXPECT_NEAR(mpeg.Duration(), 20 * 208 * 8 / 64000.0, 1e-6);
  EXPECT_TRUE(mpeg.Valid());

  TMPEGaudio none;
  const QByteArray noiseBytes = AudioBytes(5000);
  tagio::TMemorySource noise(noiseBytes);
  none.ReadFromSource(noise);
  EXPECT_FALSE(none.Frame().Found);
  EXPECT_EQ(none.ChannelMode(), "Unknown");
  EXPECT_FALSE(none.Valid());
}

TEST(MPEGaudio, EncodedFilesConstantAndVariable) {
  QTemporaryDir dir;
  const QString cbr = dir.filePath("cbr.mp3");
  ASSERT_TRUE(MakeMp3(cbr, 1.0));
  TMPEGaudio mpeg;
  ASSERT_TRUE(mpeg.ReadFromFile(cbr));
  EXPECT_TRUE(mpeg.Valid());
  EXPECT_EQ(mpeg.SampleRate(), 44100);
  EXPECT_EQ(mpeg.BitRate(), 128);
  EXPECT_NEAR(mpeg.Duration(), 1.0, 0.1);

  const QString vbr = dir.filePath("vbr.mp3");
  airvane::test::TEncodeOptions options;
  options.vbr = true;
  ASSERT_TRUE(airvane::test::EncodeAudio(vbr, airvane::test::MakeTone(1.0), nullptr, options));
  ASSERT_TRUE(mpeg.ReadFromFile(vbr));
  ASSERT_TRUE(mpeg.VBR().Found);
  EXPECT_EQ(mpeg.VBR().ID, "Xing");
  EXPECT_GT(mpeg.VBR().Frames, 30);
  // Frames x 1152 samples: the encoder's delay and padding add up to about two frames.
  EXPECT_NEAR(mpeg.Duration(), 1.0, 0.08);
  EXPECT_TRUE(mpeg.Valid());
}

TEST(WAVfile, HeaderRules) {
  struct TCase {
    const char* name;
    QByteArray bytes;
    bool valid;
    const char* mode;
    uint32_t samples;
    int64_t headerSize;
    double duration;
  };
  const QByteArray data400 = QByteArray("data") + Le32(400) + QByteArray(400, '\0');
  const QByteArray fact =
      QByteArray("fact") + Le32(4) + Le32(16000) + QByteArray("data") + Le32(8) + QByteArray(8, 0);
  const TCase cases[] = {
      {"PCM stereo, data follows", Wav(1, 2, 44100, data400), true, "Stereo", 0, 44, 400 / 176400.0},
      {"fact chunk gives the samples", Wav(17, 1, 8000, fact), true, "Mono", 16000, 56, 2.0},
      {"three channels", Wav(1, 3, 44100, data400), false, "Unknown", 0, 44, 0},
      {"not RIFF", QByteArray("RIFX") + Wav(1, 2, 44100, data400).mid(4), false, "Stereo", 0, 44, 0},
      {"too short", Wav(1, 2, 44100, {}).left(39), false, "Unknown", 0, 0, 0},
  };
  for (const TCase& c : cases) {
    TWAVfile wav;
    tagio::TMemorySource source(c.bytes);
    EXPECT_EQ(wav.ReadFromSource(source), c.valid) << c.name;
    EXPECT_EQ(wav.Valid(), c.valid) << c.name;
    EXPECT_EQ(wav.ChannelMode(), c.mode) << c.name;
    EXPECT_EQ(wav.SampleNumber(), c.samples) << c.name;
    EXPECT_EQ(wav.HeaderSize(), c.headerSize) << c.name;
    EXPECT_NEAR(wav.Duration(), c.duration, 1e-9) << c.name;
  }
  TWAVfile pcm;
  tagio::TMemorySource source(cases[0].bytes);
  pcm.ReadFromSource(source);
  EXPECT_EQ(pcm.Format(), "Windows PCM");
  EXPECT_EQ(pcm.BytesPerSecond(), 176400u);
}
