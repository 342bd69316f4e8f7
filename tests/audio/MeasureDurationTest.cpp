#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "AudioTestFiles.h"
#include "FileTypes.h"
#include "MeasureDuration.h"
#include "SoundLib.h"

TEST(MeasureDuration, AudioVideoStreamsAndFailures) {
  airvane::sound::Init(0, 48000, 0);
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString flac = audiotest::Write(dir, "tone.flac", audiotest::PaddedTone());
  EXPECT_EQ(MeasureDuration(flac), 9600);
  const QString wav = audiotest::Write(dir, "short.wav", airvane::test::MakeSilence(1.2345, 44100, 1));
  EXPECT_EQ(MeasureDuration(wav), 1234);  // 1.23449 s, truncated

  // A video container is measured by its first stream; AAC adds a little priming.
  const QString video = audiotest::Write(dir, "clip.mp4", airvane::test::MakeTone(3));
  ASSERT_TRUE(IsVideoFile(video));
  EXPECT_NEAR(MeasureDuration(video), 3000, 60);

  QFile bad(dir.filePath("bad.ogg"));
  ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
  bad.write(QByteArray(3000, '\x01'));
  bad.close();
  EXPECT_EQ(MeasureDuration(bad.fileName()), 0);
  EXPECT_EQ(MeasureDuration(dir.filePath("missing.mp3")), 0);
  EXPECT_EQ(MeasureDuration(dir.filePath("missing.avi")), 0);
  // A stream address is not opened here: its length is the minutes written after it.
  EXPECT_EQ(MeasureDuration("http://radio.example:8000/live 3"), 180000);
  EXPECT_EQ(MeasureDuration("http://radio.example:8000/live"), 0);
}

// Raw ADTS AAC states no length; a quiet start makes the demuxer's bit-rate
// estimate many times too long. The frame headers give the true length.
TEST(MeasureDuration, AdtsWithoutIndexByItsFrameHeaders) {
  airvane::sound::Init(0, 48000, 0);
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  airvane::test::TSignal signal = airvane::test::MakeSilence(3, 44100);
  airvane::test::Append(signal, airvane::test::MakeTone(16.2, 440, 0.5, 44100));
  const QString aac = audiotest::Write(dir, "quiet.aac", signal);
  airvane::test::TSignal decoded;
  ASSERT_TRUE(airvane::test::DecodeAudio(aac, decoded));
  const double seconds = decoded.Seconds();
  EXPECT_NEAR(MeasureDuration(aac) / 1000.0, seconds, 0.001);
}
