#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <cmath>

#include "IcyServer.h"
#include "StreamTestUtil.h"
#include "ToolRun.h"

using airvane::test::TIcyRoute;
using airvane::test::TIcyServer;

namespace {

struct TRun {
  int exitCode = -1;
  QList<QJsonObject> events;
  QString out;
  QString errors;
};

// Runs airvane-play with its data folder inside home; the test's server keeps
// serving on its own threads meanwhile.
TRun RunPlay(const QStringList& args, const QString& home) {
  TRun run;
  const airvane::test::TToolRun r = airvane::test::RunTool("airvane-play", args, home, 60000);
  if (!r.finished) {
    ADD_FAILURE() << "airvane-play is not built or did not finish";
    return run;
  }
  run.exitCode = r.exitCode;
  run.errors = QString::fromUtf8(r.err);
  const QByteArray& out = r.out;
  run.out = QString::fromUtf8(out);
  for (const QByteArray& line : out.split('\n')) {
    if (!line.startsWith('{')) continue;  // --help and --version print plain text
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << line.toStdString();
    run.events.append(doc.object());
  }
  return run;
}

// Index of the first event named so for the source at or after from; -1 when none.
int Find(const TRun& run, const QString& event, const QString& source, int from = 0) {
  for (int i = from; i < run.events.size(); ++i)
    if (run.events[i]["event"].toString() == event && run.events[i]["source"].toString() == source) return i;
  return -1;
}

int FindLast(const TRun& run, const QString& event, const QString& source) {
  for (int i = int(run.events.size()) - 1; i >= 0; --i)
    if (run.events[i]["event"].toString() == event && run.events[i]["source"].toString() == source) return i;
  return -1;
}

int CountEvents(const TRun& run, const QString& event) {
  int n = 0;
  for (const QJsonObject& e : run.events) n += e["event"].toString() == event;
  return n;
}

class PlayToolTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(FHome.isValid()); }
  QTemporaryDir FHome;
};

TEST_F(PlayToolTest, AFileThenAStreamOnTheNoSoundDevice) {
  const QString file = FHome.filePath("tone.wav");
  ASSERT_TRUE(airvane::test::EncodeAudio(file, airvane::test::MakeTone(1.5)));
  TIcyServer server;
  TIcyRoute route;
  route.headers = {"icy-name:Radio One", "icy-br:128"};
  route.body = streamtest::Mp3Tone(6);
  route.metaInt = 4000;
  route.titles = {{0, "StreamTitle='Artist - Song';StreamUrl='';"}};
  route.bytesPerSecond = 40000;  // faster than real time, like a server's first burst
  server.AddRoute("/live", route);
  ASSERT_TRUE(server.Start());
  const QString url = server.Url("/live");

  const TRun run = RunPlay({"--device", "null", "--seconds", "2", "--volume", "80", file, url}, FHome.path());
  EXPECT_EQ(run.exitCode, 0) << run.out.toStdString() << run.errors.toStdString();
  EXPECT_EQ(CountEvents(run, "error"), 0) << run.out.toStdString();

  const int openedFile = Find(run, "opened", file);
  const int positionFile = Find(run, "position", file);
  const int endedFile = Find(run, "ended", file);
  const int openedUrl = Find(run, "opened", url);
  const int status = Find(run, "status", url);
  const int station = FindLast(run, "station", url);  // names arrive one by one
  const int title = Find(run, "title", url);
  const int positionUrl = Find(run, "position", url);
  const int endedUrl = Find(run, "ended", url);
  ASSERT_EQ(openedFile, 0) << run.out.toStdString();
  EXPECT_GT(positionFile, openedFile);
  EXPECT_GT(endedFile, positionFile);
  EXPECT_GT(openedUrl, endedFile);
  EXPECT_GT(status, openedUrl);
  EXPECT_GT(station, openedUrl);
  EXPECT_GT(title, openedUrl);
  EXPECT_GT(positionUrl, std::max(station, title));
  EXPECT_GT(endedUrl, positionUrl);
  EXPECT_EQ(endedUrl, run.events.size() - 1);

  EXPECT_EQ(run.events[openedFile]["durationMs"].toInt(), 1500);
  EXPECT_EQ(run.events[endedFile]["reason"].toString(), "end");
  ASSERT_GE(station, 0);
  EXPECT_EQ(run.events[station]["name"].toString(), "Radio One");
  EXPECT_EQ(run.events[station]["bitrate"].toString(), "128");
  ASSERT_GE(title, 0);
  EXPECT_EQ(run.events[title]["title"].toString(), "Artist - Song");
  EXPECT_EQ(run.events[endedUrl]["reason"].toString(), "seconds");
}

TEST_F(PlayToolTest, AMissingFileAndABadAddressEachGiveOneErrorLine) {
  const QString missing = FHome.filePath("missing.mp3");
  const QString refused = QString("http://127.0.0.1:%1/live").arg(TIcyServer::RefusingPort());
  const TRun run = RunPlay({"--device", "null", missing, refused}, FHome.path());
  EXPECT_EQ(run.exitCode, 1);
  ASSERT_EQ(CountEvents(run, "error"), 2) << run.out.toStdString();
  const int first = Find(run, "error", missing);
  const int second = Find(run, "error", refused);
  ASSERT_GE(first, 0);
  ASSERT_GT(second, first);
  EXPECT_EQ(run.events[first]["text"].toString(), "no such file");
  EXPECT_EQ(run.events[second]["text"].toString(), "can't open the file/invalid server address");
  EXPECT_EQ(run.events[second]["code"].toInt(), 2);
  EXPECT_EQ(Find(run, "ended", refused), -1);
}

TEST_F(PlayToolTest, CommandLine) {
  const TRun help = RunPlay({"--help"}, FHome.path());
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_TRUE(help.out.startsWith("Usage: airvane-play")) << help.out.toStdString();

  const TRun version = RunPlay({"--version"}, FHome.path());
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.out.trimmed(), QString("airvane-play ") + AIRVANE_VERSION);

  for (const QStringList& args : {QStringList{"--shuffle", "x.mp3"}, QStringList{"--volume", "150", "x.mp3"},
                                  QStringList{"--seconds"}, QStringList{"--device", "null"}}) {
    const TRun bad = RunPlay(args, FHome.path());
    EXPECT_EQ(bad.exitCode, 2) << args.join(' ').toStdString();
    EXPECT_TRUE(bad.errors.contains("Usage: airvane-play")) << bad.errors.toStdString();
    EXPECT_TRUE(bad.out.isEmpty());
  }
}

}  // namespace
