#include <gtest/gtest.h>

#include "CodePage.h"
#include "MediaFixtures.h"

#include <QTemporaryDir>

using namespace platform;

TEST(CodePage, Cp1251RoundTripsCyrillicAndMarksUnknownCharacters) {
  SetAnsiCodePage("CP1251");
  const QByteArray bytes("\xCF\xF0\xE8\xE2\xE5\xF2", 6);  // "Привет"
  EXPECT_EQ(AnsiToUnicode(bytes), QString::fromUtf8("Привет"));
  EXPECT_EQ(UnicodeToAnsi(QString::fromUtf8("Привет")), bytes);
  EXPECT_EQ(UnicodeToAnsi(QString::fromUtf8("a€ü")), QByteArray("a\x88?"));
  SetAnsiCodePage("CP1252");
  EXPECT_EQ(AnsiToUnicode(QByteArray("\xFC")), QString::fromUtf8("ü"));
  SetAnsiCodePage({});
}

// The fixture helpers are used by every media test; make sure a file they
// write decodes back to the same signal.
TEST(MediaFixtures, EncodedWavAndFlacDecodeBack) {
  QTemporaryDir dir;
  const auto tone = airvane::test::MakeTone(0.5, 1000, 0.5, 44100, 2);
  for (const char* name : {"t.wav", "t.flac"}) {
    const QString path = dir.filePath(name);
    QString error;
    ASSERT_TRUE(airvane::test::EncodeAudio(path, tone, &error)) << error.toStdString();
    airvane::test::TSignal back;
    ASSERT_TRUE(airvane::test::DecodeAudio(path, back, &error)) << error.toStdString();
    ASSERT_EQ(back.samples.size(), tone.samples.size()) << name;
    for (size_t i = 0; i < tone.samples.size(); i += 97) EXPECT_NEAR(back.samples[i], tone.samples[i], 1.0 / 16000) << name;
  }
  for (const char* name : {"t.mp3", "t.ogg", "t.wma", "t.m4a"}) {
    QString error;
    EXPECT_TRUE(airvane::test::EncodeAudio(dir.filePath(name), tone, &error)) << name << error.toStdString();
    airvane::test::TSignal back;
    EXPECT_TRUE(airvane::test::DecodeAudio(dir.filePath(name), back, &error)) << name;
    EXPECT_GT(back.samples.size(), tone.samples.size() * 9 / 10) << name;
  }
}
