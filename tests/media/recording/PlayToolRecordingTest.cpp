// airvane-play on a real device (a private PulseAudio null sink): a stream
// heard through the output, and the line input capturing what the sink plays.
// One case at a time, so a busy machine does not decide what is heard.
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QThread>
#include <cmath>

#include "IcyServer.h"
#include "MediaFixtures.h"
#include "StreamTestUtil.h"

using airvane::test::TIcyRoute;
using airvane::test::TIcyServer;

namespace {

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

class PlayToolTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(FHome.isValid()); }
  QTemporaryDir FHome;
};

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
  // Longer than the capture by far, so a slow start of the tool on a busy
  // machine still finds the tone playing; the guard below stops it.
  ASSERT_TRUE(airvane::test::EncodeAudio(tone, airvane::test::MakeTone(20, 440, 0.5, 44100, 2)));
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
  // The null sink's monitor hands its first block to a capturing client one
  // to two seconds after the capture starts (PortAudio alone shows the same),
  // so the level is judged in the last two of six seconds.
  play.start(qEnvironmentVariable("AIRVANE_PROGRAM_DIR") + "/airvane-play",
             {"--device", "null", "--seconds", "6", "line.in"});
  ASSERT_TRUE(play.waitForFinished(30000));
  const QByteArray out = play.readAllStandardOutput();
  EXPECT_EQ(play.exitCode(), 0) << out.toStdString();
  std::vector<double> peaks;
  for (const QByteArray& line : out.split('\n')) {
    const QJsonObject e = QJsonDocument::fromJson(line).object();
    if (e["event"].toString() == "position") peaks.push_back(e["peak"].toDouble());
  }
  ASSERT_GE(peaks.size(), 4u) << out.toStdString();
  // The tone at half scale, less the sound server's stream volume, in the
  // last second as in the one before.
  for (const double peak : {peaks[peaks.size() - 2], peaks.back()}) {
    EXPECT_GT(peak, 0.2) << out.toStdString();
    EXPECT_LE(peak, 0.51) << out.toStdString();
  }
  EXPECT_TRUE(out.contains("\"reason\":\"seconds\"")) << out.toStdString();
}

}  // namespace
