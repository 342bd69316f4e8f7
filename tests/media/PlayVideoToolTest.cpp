#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include "VideoTestFiles.h"

using namespace videotest;

namespace {

struct TVideoRun {
  int exitCode = -1;
  std::vector<QJsonObject> events;
};

// airvane-play without a display: the window is drawn offscreen.
TVideoRun RunHeadless(const QStringList& args, const QString& home) {
  TVideoRun run;
  const QString program = qEnvironmentVariable("AIRVANE_PROGRAM_DIR") + "/airvane-play";
  if (!QFile::exists(program)) {
    ADD_FAILURE() << "not built: " << program.toStdString();
    return run;
  }
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("HOME", home);
  env.insert("XDG_DATA_HOME", home + "/data");
  env.insert("XDG_CONFIG_HOME", home + "/config");
  env.remove("DISPLAY");
  env.remove("WAYLAND_DISPLAY");
  env.remove("QT_QPA_PLATFORM");
  p.setProcessEnvironment(env);
  p.start(program, args);
  if (!p.waitForFinished(60000)) {
    ADD_FAILURE() << "airvane-play did not finish";
    p.kill();
    p.waitForFinished();
    return run;
  }
  run.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  for (const QByteArray& line : p.readAllStandardOutput().split('\n'))
    if (line.startsWith('{')) {
      const QJsonObject e = QJsonDocument::fromJson(line).object();
      if (e["event"].toString() != "position") run.events.push_back(e);  // each second, as time allows
    }
  return run;
}

}  // namespace

TEST(PlayVideoTool, PlaysAVideoHeadlessOnTheNullDeviceAndNamesTheVideoWithoutSound) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  QTemporaryDir dir;
  const QString bars = dir.filePath("bars.mp4");
  const QString silent = dir.filePath("silent.mp4");
  ASSERT_TRUE(RunFfmpeg({"-f", "lavfi", "-i", "smptebars=s=160x120:r=25:d=1", "-f", "lavfi", "-i", "sine=d=1",
                         "-c:v", "mpeg4", "-c:a", "aac", bars}));
  ASSERT_TRUE(MakePictureOnly(silent));
  const TVideoRun run = RunHeadless({"--device", "null", bars, silent}, dir.path());
  EXPECT_EQ(run.exitCode, 1);  // one source failed
  ASSERT_EQ(run.events.size(), 3u);
  EXPECT_EQ(run.events[0]["event"].toString(), "opened");
  EXPECT_NEAR(run.events[0]["durationMs"].toInt(), 1000, 50);
  EXPECT_EQ(run.events[1]["event"].toString(), "ended");
  EXPECT_EQ(run.events[1]["reason"].toString(), "end");
  EXPECT_EQ(run.events[2]["event"].toString(), "error");
  EXPECT_EQ(run.events[2]["code"].toInt(), 2005);
  EXPECT_EQ(run.events[2]["text"].toString(), "the video has no sound stream");
}
