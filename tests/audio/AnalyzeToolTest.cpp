#include <gtest/gtest.h>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include "AudioTestFiles.h"
#include "TrackInfo.h"

namespace {

struct TRun {
  int exitCode = -1;
  QList<QJsonObject> lines;
  QString errors;
};

TRun RunAnalyze(const QStringList& args, const QString& home) {
  TRun run;
  const QString program = qEnvironmentVariable("AIRVANE_PROGRAM_DIR") + "/airvane-analyze";
  if (!QFile::exists(program)) {
    ADD_FAILURE() << "not built: " << program.toStdString();
    return run;
  }
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // Keep the tool's data folder inside the test's own folder.
  env.insert("HOME", home);
  env.insert("XDG_DATA_HOME", home + "/data");
  env.insert("XDG_CONFIG_HOME", home + "/config");
  p.setProcessEnvironment(env);
  p.start(program, args);
  if (!p.waitForFinished(120000)) {
    ADD_FAILURE() << "airvane-analyze did not finish";
    p.kill();
    p.waitForFinished();
    return run;
  }
  run.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  run.errors = QString::fromUtf8(p.readAllStandardError());
  for (const QByteArray& line : p.readAllStandardOutput().split('\n')) {
    if (line.isEmpty()) continue;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << line.toStdString();
    run.lines.append(doc.object());
  }
  return run;
}

}  // namespace

TEST(AnalyzeTool, ReportsEveryFileAndWritesMissingCuePoints) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString padded = audiotest::Write(dir, "a_padded.flac", audiotest::PaddedTone());
  const QString marked = audiotest::Write(dir, "b_marked.flac", audiotest::PaddedTone());
  const QString silent = audiotest::Write(dir, "d_silent.flac", airvane::test::MakeSilence(2));
  QFile damaged(dir.filePath("c_damaged.mp3"));
  ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
  damaged.write(QByteArray(6000, '\x55'));
  damaged.close();
  // b already has a start point: it must stay as it is.
  TPlaylistEntry cues;
  ReadTrackInfo(marked, cues, nullptr, rfCustomOnly);
  cues.CueIn = 500;
  ASSERT_TRUE(WriteTrackInfo(marked, cues, wfCustomOnly));

  QTemporaryDir home;
  const TRun run = RunAnalyze({"--write-cues", "--threshold", "0.0177827941", dir.path()}, home.path());
  EXPECT_EQ(run.exitCode, 1) << run.errors.toStdString();
  ASSERT_EQ(run.lines.size(), 4) << run.errors.toStdString();

  const QJsonObject a = run.lines[0];
  EXPECT_EQ(a["file"].toString(), padded);
  EXPECT_EQ(a["durationMs"].toInt(), 9600);
  const QJsonObject as = a["silence"].toObject();
  EXPECT_EQ(as["start_bytes"].toInt(), 4 * 115201);
  EXPECT_EQ(as["end_bytes"].toInt(), 8 * 163200);
  EXPECT_EQ(as["length_bytes"].toInt(), 8 * 460800);
  EXPECT_NEAR(as["start_sec"].toDouble(), 1.2, 0.0001);
  EXPECT_DOUBLE_EQ(as["end_sec"].toDouble(), 3.4);
  EXPECT_EQ(a["cues"].toString(), "written");
  EXPECT_FALSE(a.contains("bpm"));

  EXPECT_EQ(run.lines[1]["cues"].toString(), "kept");
  const QJsonObject bad = run.lines[2];
  EXPECT_EQ(bad["file"].toString(), damaged.fileName());
  EXPECT_TRUE(bad["error"].toString().startsWith("cannot decode")) << bad["error"].toString().toStdString();
  EXPECT_FALSE(bad.contains("silence"));
  const QJsonObject s = run.lines[3]["silence"].toObject();
  EXPECT_DOUBLE_EQ(s["start_sec"].toDouble(), 2.0);
  EXPECT_EQ(s["end_bytes"].toInt(), 0);

  TPlaylistEntry entry;
  ReadTrackInfo(padded, entry, nullptr, rfCustomOnly);
  EXPECT_EQ(entry.CueIn, 1200);   // 1.200010 s, truncated
  EXPECT_EQ(entry.CueOut, 6200);  // 9.6 s - 3.4 s
  EXPECT_EQ(entry.Intro, -1);
  ReadTrackInfo(marked, entry, nullptr, rfCustomOnly);
  EXPECT_EQ(entry.CueIn, 500);
  EXPECT_EQ(entry.CueOut, -1);

  // A second run finds the points it wrote and keeps them; the audio still decodes.
  const TRun again = RunAnalyze({"--write-cues", padded}, home.path());
  EXPECT_EQ(again.exitCode, 0) << again.errors.toStdString();
  ASSERT_EQ(again.lines.size(), 1);
  EXPECT_EQ(again.lines[0]["cues"].toString(), "kept");
  EXPECT_EQ(again.lines[0]["silence"].toObject()["start_bytes"].toInt(), 4 * 115201);
}

TEST(AnalyzeTool, TempoAndBadArguments) {
  QTemporaryDir dir;
  // A click every half second: 120 BPM.
  airvane::test::TSignal clicks = airvane::test::MakeSilence(20, 44100, 1);
  for (size_t i = 0; i < clicks.samples.size(); i += 22050)
    for (size_t k = 0; k < 400 && i + k < clicks.samples.size(); ++k)
      clicks.samples[i + k] = k % 20 < 10 ? 0.8f : -0.8f;
  const QString file = audiotest::Write(dir, "clicks.flac", clicks);
  QTemporaryDir home;
  const TRun run = RunAnalyze({"--bpm", file, dir.filePath("missing.flac")}, home.path());
  EXPECT_EQ(run.exitCode, 1);
  ASSERT_EQ(run.lines.size(), 2);
  EXPECT_NEAR(run.lines[0]["bpm"].toDouble(), 120, 2);
  EXPECT_EQ(run.lines[1]["error"].toString(), "no such file");

  // Thresholds given on the command line win over player.ini: above the tone's
  // level the whole track is lead-in.
  const QString padded = audiotest::Write(dir, "padded.flac", audiotest::PaddedTone());
  const TRun high = RunAnalyze({"--threshold", "0.6", "--threshold-end", "0.6", padded}, home.path());
  EXPECT_EQ(high.exitCode, 0);
  ASSERT_EQ(high.lines.size(), 1);
  EXPECT_DOUBLE_EQ(high.lines[0]["silence"].toObject()["start_sec"].toDouble(), 9.6);
  EXPECT_EQ(high.lines[0]["silence"].toObject()["end_bytes"].toInt(), 0);

  EXPECT_EQ(RunAnalyze({}, home.path()).exitCode, 2);
  EXPECT_EQ(RunAnalyze({"--threshold", "loud", file}, home.path()).exitCode, 2);
  EXPECT_EQ(RunAnalyze({"--frobnicate", file}, home.path()).exitCode, 2);
}
