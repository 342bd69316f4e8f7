#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <csignal>

#include "AudioTestFiles.h"
#include "ToolRun.h"
#include "JsonFileName.h"
#include "NativeFileName.h"
#include "TrackInfo.h"

namespace {

struct TRun {
  int exitCode = -1;
  QList<QJsonObject> lines;
  QString errors;
};

QString AnalyzeProgram() { return qEnvironmentVariable("AIRVANE_PROGRAM_DIR") + "/airvane-analyze"; }

// program, when given, runs in place of the tool (a shell that passes raw bytes).
TRun RunAnalyze(const QStringList& args, const QString& home, const QString& program = AnalyzeProgram()) {
  TRun run;
  const airvane::test::TToolRun r = airvane::test::RunTool(program, args, home);
  if (!r.finished) {
    ADD_FAILURE() << "airvane-analyze is not built or did not finish";
    return run;
  }
  run.exitCode = r.exitCode;
  run.errors = QString::fromUtf8(r.err);
  for (const QByteArray& line : r.out.split('\n')) {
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

// A name that is not valid UTF-8 (Latin-1 "café.flac") is found in its folder,
// analysed, gets its cue points written, and is carried exactly in the JSON line; it
// can also be given on the command line as raw bytes.
TEST(AnalyzeTool, ANameThatIsNotUtf8IsAnalysedWrittenAndReportedExactly) {
  QTemporaryDir dir;
  const QString plain = audiotest::Write(dir, "plain.flac", audiotest::PaddedTone());
  const QByteArray raw = QFile::encodeName(dir.path()) + "/caf\xE9.flac";
  ASSERT_EQ(::rename(QFile::encodeName(plain).constData(), raw.constData()), 0);
  ASSERT_FALSE(FileNameRoundTrips(raw));

  QTemporaryDir home;
  const TRun run = RunAnalyze({"--write-cues", "--threshold", "0.0177827941", dir.path()}, home.path());
  EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
  ASSERT_EQ(run.lines.size(), 1) << run.errors.toStdString();
  const QJsonObject line = run.lines[0];
  EXPECT_EQ(JsonFileNameBytes(line, "file"), raw);
  EXPECT_EQ(line["file"].toString(), dir.path() + QStringLiteral("/caf\uFFFD.flac"));
  EXPECT_EQ(line["durationMs"].toInt(), 9600);
  EXPECT_EQ(line["silence"].toObject()["start_bytes"].toInt(), 4 * 115201);
  EXPECT_EQ(line["cues"].toString(), "written");

  // The points are in that very file.
  platform::TNativeFileName name;
  ASSERT_TRUE(name.Open(raw));
  TPlaylistEntry entry;
  ReadTrackInfo(name.Path(), entry, nullptr, rfCustomOnly);
  EXPECT_EQ(entry.CueIn, 1200);
  EXPECT_EQ(entry.CueOut, 6200);
  // No temporary file stayed beside it (counted by native names).
  int entries = 0;
  if (DIR* d = ::opendir(QFile::encodeName(dir.path()).constData())) {
    while (const dirent* e = ::readdir(d))
      entries += e->d_name[0] != '.' || (e->d_name[1] && e->d_name[1] != '.');
    ::closedir(d);
  }
  EXPECT_EQ(entries, 1);

  // Raw bytes on the command line reach the same file.
  const TRun again = RunAnalyze(
      {"-c", "exec \"$0\" --write-cues \"$1\"$(printf '\\351').flac", AnalyzeProgram(), dir.path() + "/caf"},
      home.path(), "/bin/sh");
  EXPECT_EQ(again.exitCode, 0) << again.errors.toStdString();
  ASSERT_EQ(again.lines.size(), 1) << again.errors.toStdString();
  EXPECT_EQ(JsonFileNameBytes(again.lines[0], "file"), raw);
  EXPECT_EQ(again.lines[0]["cues"].toString(), "kept");
}

// Every failure names its real cause, an empty folder is reported, and nothing in a
// folder is passed over without a word.
TEST(AnalyzeTool, MessagesNameTheRealCauseAndEmptyFoldersAreReported) {
  QTemporaryDir dir;
  const QString empty = dir.filePath("empty");
  ASSERT_TRUE(QDir().mkpath(empty + "/sub"));
  QFile notes(empty + "/sub/notes.txt");
  ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
  notes.close();
  const QString fifo = dir.filePath("pipe.mp3");
  ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  const QString gone = dir.filePath("gone.mp3");
  ASSERT_TRUE(QFile::link(dir.filePath("nowhere.mp3"), gone));
  // A hidden media file in a folder is analysed like any other.
  ASSERT_TRUE(QDir().mkpath(dir.filePath("hidden")));
  const QString hidden = audiotest::Write(dir, "hidden/.tone.flac", audiotest::PaddedTone());

  QTemporaryDir home;
  const TRun run = RunAnalyze({empty, fifo, gone, dir.filePath("hidden")}, home.path());
  EXPECT_EQ(run.exitCode, 1);
  ASSERT_EQ(run.lines.size(), 4) << run.errors.toStdString();
  EXPECT_EQ(run.lines[0]["file"].toString(), empty);
  EXPECT_EQ(run.lines[0]["error"].toString(), "no media files in folder");
  EXPECT_TRUE(run.errors.contains("1 files without a media extension left out")) << run.errors.toStdString();
  EXPECT_EQ(run.lines[1]["error"].toString(), "not a regular file");
  EXPECT_EQ(run.lines[2]["error"].toString(), "no such file");
  EXPECT_EQ(run.lines[3]["file"].toString(), hidden);
  EXPECT_TRUE(run.lines[3].contains("silence"));
}

// A write that cannot complete (the disk fills: simulated by a file size limit that the
// tool inherits) is "failed" with its reason, never "written".
TEST(AnalyzeTool, CuePointsAreWrittenOnlyWhenTheyReadBack) {
  QTemporaryDir dir;
  const QString file = audiotest::Write(dir, "tone.flac", audiotest::PaddedTone());
  const QByteArray before = [&] {
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }();
  QTemporaryDir home;
  // The tool's own settings are written before the limit matters.
  EXPECT_EQ(RunAnalyze({file}, home.path()).exitCode, 0);
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  small.rlim_cur = rlim_t(before.size());
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const TRun run = RunAnalyze({"--write-cues", file}, home.path());
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_EQ(run.exitCode, 1) << run.errors.toStdString();
  ASSERT_EQ(run.lines.size(), 1) << run.errors.toStdString();
  EXPECT_EQ(run.lines[0]["cues"].toString(), "failed");
  EXPECT_TRUE(run.lines[0]["error"].toString().startsWith("cue points not stored: "))
      << run.lines[0]["error"].toString().toStdString();
  TPlaylistEntry entry;
  ReadTrackInfo(file, entry, nullptr, rfCustomOnly);
  EXPECT_EQ(entry.CueIn, -1);
}

// A memory budget smaller than one file's share still analyses every file (one at a
// time); a budget that is not a number of megabytes is a bad command line.
TEST(AnalyzeTool, AMemoryBudgetBelowOneFileStillAnalysesEveryFile) {
  QTemporaryDir dir;
  for (const char* name : {"a.flac", "b.flac", "c.flac"}) audiotest::Write(dir, name, audiotest::PaddedTone());
  QTemporaryDir home;
  const TRun run = RunAnalyze({"--max-memory", "1", dir.path()}, home.path());
  EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
  ASSERT_EQ(run.lines.size(), 3);
  for (const QJsonObject& line : run.lines) EXPECT_EQ(line["silence"].toObject()["start_bytes"].toInt(), 4 * 115201);
  EXPECT_EQ(RunAnalyze({"--max-memory", "0", dir.path()}, home.path()).exitCode, 2);
  EXPECT_EQ(RunAnalyze({"--max-memory", "lots", dir.path()}, home.path()).exitCode, 2);
}
