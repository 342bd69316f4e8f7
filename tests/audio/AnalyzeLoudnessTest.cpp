// airvane-analyze --loudness as a program: the figures of a known tone, and
// null values for a file that has none.
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <cmath>

#include "AudioTestFiles.h"
#include "ToolRun.h"

namespace {

QList<QJsonObject> RunLoudness(const QStringList& files, const QString& home, int& exitCode) {
  QList<QJsonObject> lines;
  const airvane::test::TToolRun r = airvane::test::RunTool("airvane-analyze", QStringList{"--loudness"} + files, home);
  exitCode = r.exitCode;
  for (const QByteArray& line : r.out.split('\n'))
    if (!line.isEmpty()) lines.append(QJsonDocument::fromJson(line).object());
  return lines;
}

}  // namespace

TEST(AnalyzeLoudness, ToneMeasuresItsLevelAndSilenceGivesNulls) {
  QTemporaryDir dir, home;
  ASSERT_TRUE(dir.isValid() && home.isValid());
  // A 1 kHz sine at -23 dBFS on both channels reads -23 LUFS.
  const double amplitude = std::pow(10.0, -23.0 / 20.0);
  const QString tone =
      audiotest::Write(dir, "a_tone.flac", airvane::test::MakeTone(6.0, 1000.0, amplitude, 48000, 2));
  const QString silent = audiotest::Write(dir, "b_silent.flac", airvane::test::MakeSilence(3.0, 48000, 2));
  int exitCode = -1;
  const QList<QJsonObject> lines = RunLoudness({tone, silent}, home.path(), exitCode);
  EXPECT_EQ(exitCode, 0);
  ASSERT_EQ(lines.size(), 2);

  const QJsonObject a = lines[0]["loudness"].toObject();
  ASSERT_TRUE(a["integrated"].isDouble());
  EXPECT_NEAR(a["integrated"].toDouble(), -23.0, 0.1);  // FLAC keeps 16 bits: well within
  EXPECT_NEAR(a["range"].toDouble(), 0.0, 0.1);
  EXPECT_NEAR(a["samplePeak"].toDouble(), -23.0, 0.05);
  EXPECT_GE(a["truePeak"].toDouble(), a["samplePeak"].toDouble());

  const QJsonObject b = lines[1]["loudness"].toObject();
  for (const char* key : {"integrated", "range", "samplePeak", "truePeak"}) {
    ASSERT_TRUE(b.contains(key)) << key;
    EXPECT_TRUE(b[key].isNull()) << key;
  }
}

TEST(AnalyzeLoudness, WritesReplayGainThatMutagenReads) {
  if (!QFile::exists("/usr/bin/python3")) GTEST_SKIP() << "no python3 for mutagen";
  QTemporaryDir dir, home;
  ASSERT_TRUE(dir.isValid() && home.isValid());
  const double amplitude = std::pow(10.0, -23.0 / 20.0);
  const QString tone =
      audiotest::Write(dir, "tone.flac", airvane::test::MakeTone(6.0, 1000.0, amplitude, 48000, 2));
  const airvane::test::TToolRun run = airvane::test::RunTool("airvane-analyze", {"--write-replaygain", tone}, home.path());
  EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
  const QJsonObject line = QJsonDocument::fromJson(run.out.split('\n').first()).object();
  const QJsonObject rg = line["replaygain"].toObject();
  EXPECT_EQ(rg["result"].toString(), "written");
  // -23 LUFS against the reference of -18 (16-bit samples measure within a hundredth or so).
  const QString gain = rg["gain"].toString();
  ASSERT_TRUE(gain.endsWith(" dB")) << gain.toStdString();
  EXPECT_NEAR(gain.chopped(3).toDouble(), 5.0, 0.05) << gain.toStdString();

  QProcess py;
  py.start("/usr/bin/python3", {"-c",
                                "import sys, mutagen\n"
                                "f = mutagen.File(sys.argv[1])\n"
                                "print(f['REPLAYGAIN_TRACK_GAIN'][0], f['REPLAYGAIN_TRACK_PEAK'][0])",
                                tone});
  ASSERT_TRUE(py.waitForFinished(30000));
  if (py.exitCode() != 0 && py.readAllStandardError().contains("No module named")) GTEST_SKIP() << "no mutagen";
  const QStringList read = QString::fromUtf8(py.readAllStandardOutput()).trimmed().split(' ');
  ASSERT_EQ(read.size(), 3) << read.join('|').toStdString();
  EXPECT_EQ(read[0] + " " + read[1], gain);
  EXPECT_EQ(read[2], rg["peak"].toString());
}
