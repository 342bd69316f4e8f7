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

// A private PulseAudio server with a null sink, for the real device paths.
class TPrivatePulse {
 public:
  bool Start() {
    if (!FRuntime.isValid()) return false;
    QFile::setPermissions(FRuntime.path(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    FEnv = QProcessEnvironment::systemEnvironment();
    FEnv.insert("XDG_RUNTIME_DIR", FRuntime.path());
    FEnv.insert("HOME", FRuntime.path());
    FServer.setProcessEnvironment(FEnv);
    FServer.start("pulseaudio",
                  {"--daemonize=no", "--exit-idle-time=-1", "-n",
                   "--load=module-null-sink sink_name=nullsink", "--load=module-native-protocol-unix"});
    if (!FServer.waitForStarted()) return false;
    return streamtest::WaitFor([&] { return QFileInfo::exists(FRuntime.filePath("pulse/native")); }, 10000);
  }
  ~TPrivatePulse() {
    if (FServer.state() == QProcess::NotRunning) return;
    FServer.terminate();
    if (!FServer.waitForFinished(5000)) FServer.kill();
    FServer.waitForFinished();
  }
  // The environment of a client of this server, with its own home.
  QProcessEnvironment Client(const QString& home) const {
    QProcessEnvironment env = FEnv;
    env.insert("HOME", home);
    env.insert("XDG_DATA_HOME", home + "/data");
    env.insert("XDG_CONFIG_HOME", home + "/config");
    return env;
  }
  QProcessEnvironment Env() const { return FEnv; }

 private:
  QTemporaryDir FRuntime;
  QProcessEnvironment FEnv;
  QProcess FServer;
};

bool HaveTools(std::initializer_list<const char*> tools) {
  for (const char* tool : tools)
    if (QStandardPaths::findExecutable(tool).isEmpty()) return false;
  return true;
}

// The stream through a real output, recorded from the null sink's monitor
// while airvane-play plays.
TEST_F(PlayToolTest, AStreamIsHeardOnARealDevice) {
  if (!HaveTools({"pulseaudio", "parec"})) GTEST_SKIP() << "pulseaudio or parec is not installed";
  TPrivatePulse pulse;
  ASSERT_TRUE(pulse.Start()) << "the private sound server did not start";
  const QProcessEnvironment env = pulse.Env();

  TIcyServer icy;
  TIcyRoute route;
  route.headers = {"icy-name:Radio One"};
  route.body = streamtest::Mp3Tone(6);  // a 440 Hz tone at half scale
  icy.AddRoute("/live", route);
  ASSERT_TRUE(icy.Start());

  const QString recording = FHome.filePath("monitor.raw");
  QProcess recorder;
  recorder.setProcessEnvironment(env);
  recorder.setStandardOutputFile(recording);
  recorder.start("parec",
                 {"-d", "nullsink.monitor", "--raw", "--format=float32le", "--channels=2", "--rate=44100"});
  ASSERT_TRUE(recorder.waitForStarted());
  QThread::msleep(300);
  // The tool's own data folder stays in FHome; the sound server is the private one.
  QProcess play;
  play.setProcessEnvironment(pulse.Client(FHome.path()));
  play.start(qEnvironmentVariable("AIRVANE_PROGRAM_DIR") + "/airvane-play",
             {"--device", "1", "--seconds", "4", icy.Url("/live")});
  ASSERT_TRUE(play.waitForFinished(30000));
  QThread::msleep(300);
  recorder.terminate();
  recorder.waitForFinished(5000);
  const QString out = QString::fromUtf8(play.readAllStandardOutput());
  EXPECT_EQ(play.exitCode(), 0) << out.toStdString();
  EXPECT_TRUE(out.contains("\"reason\":\"seconds\"")) << out.toStdString();

  QFile f(recording);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray raw = f.readAll();
  const auto* samples = reinterpret_cast<const float*>(raw.constData());
  const qsizetype count = raw.size() / 4;
  float peak = 0;
  qsizetype loud = 0;
  for (qsizetype i = 0; i < count; i += 2) {
    peak = std::max(peak, std::fabs(samples[i]));
    loud += std::fabs(samples[i]) > 0.1f;
  }
  // The level on the sink depends on the sound server's stream volume; the
  // tone must be there, loud, for most of the time played (less the output
  // buffer that Stop drops).
  EXPECT_GT(peak, 0.2f);
  EXPECT_LE(peak, 0.51f);
  const double loudSeconds = double(loud) / 44100;
  EXPECT_GT(loudSeconds, 1.5) << "peak " << peak;
  EXPECT_LT(loudSeconds, 4.0) << "peak " << peak;
}

// "line.in" captures the default input: the null sink's monitor, while
// paplay plays a tone into the sink.
TEST_F(PlayToolTest, TheLineInputIsCaptured) {
  if (!HaveTools({"pulseaudio", "paplay"})) GTEST_SKIP() << "pulseaudio or paplay is not installed";
  TPrivatePulse pulse;
  ASSERT_TRUE(pulse.Start()) << "the private sound server did not start";
  const QString tone = FHome.filePath("tone.wav");
  ASSERT_TRUE(airvane::test::EncodeAudio(tone, airvane::test::MakeTone(6, 440, 0.5, 44100, 2)));
  QProcess source;
  source.setProcessEnvironment(pulse.Env());
  source.start("paplay", {"-d", "nullsink", tone});
  ASSERT_TRUE(source.waitForStarted());
  const auto stopSource = qScopeGuard([&] {
    source.kill();
    source.waitForFinished();
  });

  QProcess play;
  play.setProcessEnvironment(pulse.Client(FHome.path()));
  play.start(qEnvironmentVariable("AIRVANE_PROGRAM_DIR") + "/airvane-play",
             {"--device", "null", "--seconds", "3", "line.in"});
  ASSERT_TRUE(play.waitForFinished(30000));
  const QByteArray out = play.readAllStandardOutput();
  EXPECT_EQ(play.exitCode(), 0) << out.toStdString();
  double loudest = 0;
  int positions = 0;
  for (const QByteArray& line : out.split('\n')) {
    const QJsonObject e = QJsonDocument::fromJson(line).object();
    if (e["event"].toString() != "position") continue;
    ++positions;
    loudest = std::max(loudest, e["peak"].toDouble());
  }
  EXPECT_GE(positions, 2) << out.toStdString();
  // The tone at half scale, less the sound server's stream volume.
  EXPECT_GT(loudest, 0.2) << out.toStdString();
  EXPECT_LE(loudest, 0.51) << out.toStdString();
  EXPECT_TRUE(out.contains("\"reason\":\"seconds\"")) << out.toStdString();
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
