// Audition through a real sound server: a private PulseAudio with a null
// sink, recorded from its monitor while the window plays a cue point.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <cmath>

#include "AudioPaint.h"
#include "CueFixtures.h"
#include "CuebenchMain.h"
#include "DataFolder.h"
#include "IniFile.h"
#include "Shell.h"
#include "TrackInfo.h"
#include "com_settings.h"

using namespace airvane::test;
using namespace cuetest;

namespace {

class TPrivateSoundServer {
 public:
  bool Start() {
    if (!FRuntime.isValid()) return false;
    QFile::setPermissions(FRuntime.path(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    FOld = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", FRuntime.path().toUtf8());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_RUNTIME_DIR", FRuntime.path());
    env.insert("HOME", FRuntime.path());
    FServer.setProcessEnvironment(env);
    FServer.start("pulseaudio",
                  {"--daemonize=no", "--exit-idle-time=-1", "-n",
                   "--load=module-null-sink sink_name=nullsink", "--load=module-native-protocol-unix"});
    if (!FServer.waitForStarted(5000)) return false;
    QElapsedTimer wait;
    wait.start();
    while (!QFileInfo::exists(FRuntime.filePath("pulse/native")) && wait.elapsed() < 10000)
      QThread::msleep(50);
    return QFileInfo::exists(FRuntime.filePath("pulse/native"));
  }
  ~TPrivateSoundServer() {
    FServer.terminate();
    FServer.waitForFinished(5000);
    if (FOld.isEmpty())
      qunsetenv("XDG_RUNTIME_DIR");
    else
      qputenv("XDG_RUNTIME_DIR", FOld);
  }

 private:
  QTemporaryDir FRuntime;
  QByteArray FOld;
  QProcess FServer;
};

TEST(Audition, TestPlaysThePointOnTheDefaultDevice) {
  if (!HaveTool("pulseaudio") || !HaveTool("parec")) GTEST_SKIP() << "pulseaudio or parec is not installed";
  QTemporaryDir dir;
  const QString program = dir.filePath("prog") + QLatin1Char('/');
  QDir().mkpath(program);
  {
    platform::TIniFile uid(program + "uid.ini");
    ASSERT_TRUE(uid.WriteString("Settings", "UID", "au"));
  }
  platform::SetApplicationFolder(program);
  platform::SetUserDataFolder(dir.filePath("user"));
  ResetDataFolder();
  InitDataFolder();
  InitProcessSettings();

  // One second of silence, then three of a 440 Hz tone; the fade-in point at 1 s.
  const QString path = dir.filePath("t.wav");
  ASSERT_TRUE(WriteWav16(path, SilenceToneSilence(1.0, 3.0, 0.0, 0.5)));
  {
    TPlaylistEntry t;
    ReadTrackInfo(path, t, nullptr, rfCustomFields);
    t.FadeIn = 1000;
    t.CueIn = 0;
    ASSERT_TRUE(WriteTrackInfo(path, t, wfCustomOnly));
  }

  TPrivateSoundServer server;
  ASSERT_TRUE(server.Start()) << "the private sound server did not start";
  {
    TForm2 form({path});
    form.SetDialogs({});
    form.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.View()->DataReady; }, 20000));

    QProcess rec;
    const QString recording = dir.filePath("rec.raw");
    rec.start("parec", {"--device=nullsink.monitor", "--raw", "--format=float32le", "--rate=44100",
                        "--channels=2", "--latency-msec=20", recording});
    ASSERT_TRUE(rec.waitForStarted(5000));
    // Recording has begun once the file grows.
    EXPECT_TRUE(QTest::qWaitFor([&] { return QFileInfo(recording).size() > 8 * 4410; }, 10000));
    QTest::mouseClick(form.findChild<QPushButton*>("Button13"), Qt::LeftButton);  // Test of Fade In
    QTest::qWait(1500);
    QTest::keyClick(&form, Qt::Key_F5);
    QTest::qWait(500);
    rec.terminate();
    rec.waitForFinished(5000);
    const QByteArray raw = FileBytes(recording);
    const auto* s = reinterpret_cast<const float*>(raw.constData());
    const std::size_t frames = std::size_t(raw.size()) / 8;
    ASSERT_GT(frames, std::size_t(44100));

    // 100 ms blocks: how many carry the tone, its level, and its pitch in the
    // blocks wholly inside the played part.
    std::vector<double> peaks;
    std::vector<int> crossings;
    for (std::size_t b = 0; (b + 1) * 4410 <= frames; ++b) {
      double p = 0;
      int zc = 0;
      for (std::size_t i = b * 4410; i < (b + 1) * 4410; ++i) {
        p = std::max(p, double(std::fabs(s[2 * i])));
        if (i > b * 4410 && (s[2 * i] < 0) != (s[2 * i - 2] < 0)) ++zc;
      }
      peaks.push_back(p);
      crossings.push_back(zc);
    }
    int loud = 0, firstLoud = -1, lastLoud = -1;
    double peak = 0;
    for (int b = 0; b < int(peaks.size()); ++b) {
      if (peaks[b] <= 0.25) continue;
      ++loud;
      if (firstLoud < 0) firstLoud = b;
      lastLoud = b;
      peak = std::max(peak, peaks[b]);
    }
    int inner = 0, innerCrossings = 0;
    for (int b = firstLoud + 1; b < lastLoud; ++b) {
      ++inner;
      innerCrossings += crossings[b];
    }
    const double crossingFrames = inner * 4410.0;
    // The tone from the point on, at its level and pitch, until Stop: no
    // leading silence from the file (the point is where the tone begins).
    // 1.5 s pass between Test and Stop; a busy machine may start the sound
    // late, never play it longer.
    EXPECT_GE(loud, 5);
    EXPECT_LE(loud, 18);
    EXPECT_EQ(lastLoud - firstLoud + 1, loud) << "a gap in the audition";
    EXPECT_NEAR(peak, 0.5, 0.03);
    ASSERT_GT(crossingFrames, 0);
    EXPECT_NEAR(innerCrossings / 2.0 / (crossingFrames / 44100.0), 440.0, 5.0);
    form.close();
  }
  platform::SetApplicationFolder({});
  platform::SetUserDataFolder({});
  ResetDataFolder();
}

}  // namespace
