// Internet streams through the playback channel on the no-sound device at
// real-time pace, against a loopback radio server made here, beside ffmpeg
// reading the same server in the same run:
//   1. open to the first audible sample, beside `ffmpeg -i URL -t 1 -f null -`;
//   2. a refused address: time to the failure beside the restart time-out, and
//      ffmpeg's one attempt;
//   3. Stop during a connect and during a stalled read, beside ffmpeg stopped
//      by SIGINT in the same state;
//   4. a server that stops sending: time to the channel's end, beside ffmpeg
//      with a read time-out of the same stall time;
//   5. 8 streams and 8 files in one mixer while one server stalls: silent
//      output blocks, beside ffmpeg mixing the same 16 inputs.
#include <signal.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <cstdio>
#include <functional>

#include "AudioEngine.h"
#include "IcyServer.h"
#include "NetAudio.h"
#include "SoundLib.h"
#include "com_settings.h"

namespace snd = airvane::sound;
using airvane::test::TIcyRoute;
using airvane::test::TIcyServer;

namespace {

class TOwner : public TAudioOwner {
 public:
  int started = 0, failed = 0, ended = 0;
  int32_t AudioNotify(uint32_t message, int64_t wParam, int64_t) override {
    if (message == WM_AE_END) ++ended;
    if (message == WM_AE_NETSTATE && wParam == nsStarted) ++started;
    if (message == WM_AE_NETSTATE && wParam == nsFailed) ++failed;
    return 0;
  }
};

bool Pump(const std::function<bool()>& done, int boundMs) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > boundMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    QThread::usleep(500);
  }
  return true;
}

QByteArray MakeMp3(const QString& path, double seconds, int freq) {
  QProcess::execute("ffmpeg",
                    {"-v", "error", "-y", "-f", "lavfi", "-i",
                     QString("sine=frequency=%1:duration=%2:sample_rate=44100").arg(freq).arg(seconds), "-ac",
                     "2", "-b:a", "128k", path});
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

double FfmpegSeconds(const QStringList& args) {
  QElapsedTimer t;
  t.start();
  QProcess::execute("ffmpeg", QStringList{"-v", "quiet", "-nostdin"} + args);
  return t.nsecsElapsed() / 1e9;
}

// ffmpeg started on args, sent SIGINT once ready() holds; seconds from the signal to its exit.
double FfmpegStopSeconds(const QStringList& args, const std::function<bool()>& ready) {
  QProcess p;
  p.start("ffmpeg", QStringList{"-v", "quiet", "-nostdin"} + args);
  p.waitForStarted();
  Pump(ready, 5000);
  QThread::msleep(100);
  QElapsedTimer t;
  t.start();
  ::kill(pid_t(p.processId()), SIGINT);
  if (!p.waitForFinished(30000)) {
    p.kill();
    p.waitForFinished();
    return -1;  // it did not stop within 30 s
  }
  return t.nsecsElapsed() / 1e9;
}

float MixerPeak() {
  float l = 0, r = 0;
  snd::ChannelGetLevel(MainMixer, &l, &r);
  return std::max(l, r);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  QProcess probe;
  probe.start("ffmpeg", {"-hide_banner", "-version"});
  if (!probe.waitForFinished() || probe.exitCode() != 0) {
    std::puts("ffmpeg is not installed: nothing to compare with");
    return 0;
  }
  TAudioInit::AudioInit(nullptr);
  TAudioInit::InitDevice(0, 0);
  snd::SetDevice(0);
  TAudioInit::InitMixerChannel(0, true);
  RegisterMediaSources();
  const int restartMs = PlayerIni().StreamRestartTimeoutMS();

  QTemporaryDir dir;
  const QByteArray mp3 = MakeMp3(dir.filePath("a.mp3"), 30, 440);
  TIcyServer server;
  TIcyRoute burst;  // as fast as the client reads
  burst.headers = {"icy-name:Bench", "icy-br:128"};
  burst.body = mp3;
  server.AddRoute("/burst", burst);
  TIcyRoute live = burst;  // real-time pace from the first byte, a station without a first burst
  live.bytesPerSecond = 16000;
  server.AddRoute("/live", live);
  TIcyRoute silent;
  silent.silent = true;
  server.AddRoute("/silent", silent);
  TIcyRoute stall = burst;
  stall.stallAfter = 48000;
  server.AddRoute("/stall", stall);
  if (!server.Start()) return 1;

  std::printf("streams through the playback channel, no-sound device at real-time pace, vs ffmpeg 5.1\n");

  // 1. Open to the first audible sample.
  for (const char* path : {"/burst", "/live"}) {
    const QString url = server.Url(path);
    TOwner owner;
    QElapsedTimer t;
    t.start();
    double ours = -1;
    {
      TAudioEngine engine(&owner);
      engine.UseMixer = true;
      engine.DeviceIDX = 0;
      engine.CreateChannel(url, nullptr);
      engine.Play();
      if (Pump([] { return MixerPeak() > 0.05f; }, 20000)) ours = t.nsecsElapsed() / 1e9;
      engine.Stop();
    }
    const double peer = FfmpegSeconds({"-i", url, "-t", "1", "-f", "null", "-"});
    std::printf("  first audible sample (%s server): %.3f s; ffmpeg -t 1 -f null: %.3f s; ratio %.2f\n",
                path + 1, ours, peer, ours / peer);
  }

  // 2. A refused address.
  {
    const QString url = QString("http://127.0.0.1:%1/").arg(TIcyServer::RefusingPort());
    TOwner owner;
    QElapsedTimer t;
    t.start();
    TAudioEngine engine(&owner);
    engine.CreateChannel(url, nullptr);
    Pump([&] { return owner.failed > 0; }, 20000);
    const double ours = t.nsecsElapsed() / 1e9;
    const double peer = FfmpegSeconds({"-i", url, "-f", "null", "-"});
    std::printf(
        "  refused address: failed after %.3f s = restart time-out %.3f s + %.3f s for both attempts; "
        "ffmpeg's one attempt, process start included, %.3f s; ratio %.2f\n",
        ours, restartMs / 1000.0, ours - restartMs / 1000.0, peer, (ours - restartMs / 1000.0) / peer);
  }

  // 3. Stop during a connect and during a stalled read.
  for (const char* path : {"/silent", "/stall"}) {
    const QString url = server.Url(path);
    TOwner owner;
    TAudioEngine engine(&owner);
    engine.UseMixer = true;
    engine.DeviceIDX = 0;
    engine.CreateChannel(url, nullptr);
    engine.Play();
    const int before = server.Requests(path);
    Pump([&] { return server.Requests(path) > before; }, 5000);
    const bool stalled = QByteArray(path) == "/stall";
    if (stalled) {
      // Play until all 3 s the server sent are read (2 s stay queued), so the
      // worker waits inside the read of a server that sends nothing more.
      Pump([&] { return owner.started > 0; }, 20000);
      Pump([] { return false; }, 1500);
    }
    QThread::msleep(300);  // well inside the connect or the stalled read
    QCoreApplication::processEvents();
    QElapsedTimer t;
    t.start();
    engine.Stop();
    const double stopCall = t.nsecsElapsed() / 1e9;
    Pump([&] { return engine.StreamPlayer()->CanDestroy(); }, 20000);
    const double workerEnd = t.nsecsElapsed() / 1e9;
    const int peerBefore = server.Requests(path);
    const double peer =
        FfmpegStopSeconds({"-i", url, "-f", "null", "-"}, [&] { return server.Requests(path) > peerBefore; });
    const char* what = stalled ? "a stalled read" : "a connect";
    if (peer < 0)
      std::printf(
          "  Stop during %s: returns in %.4f s, worker ended after %.3f s; ffmpeg did not stop within 30 s "
          "of one SIGINT (ratio below %.4f)\n",
          what, stopCall, workerEnd, workerEnd / 30);
    else
      std::printf(
          "  Stop during %s: returns in %.4f s, worker ended after %.3f s; ffmpeg after SIGINT %.3f s; "
          "ratio %.2f\n",
          what, stopCall, workerEnd, peer, workerEnd / peer);
  }

  // 4. A server that stops sending ends the channel at the stall time.
  {
    const QString url = server.Url("/stall");
    TOwner owner;
    TAudioEngine engine(&owner);
    engine.UseMixer = true;
    engine.DeviceIDX = 0;
    engine.CreateChannel(url, nullptr);
    engine.Play();
    Pump([&] { return owner.started > 0; }, 20000);
    // From the last sample heard to the end of the channel.
    Pump([] { return MixerPeak() > 0.05f; }, 20000);
    Pump([] { return MixerPeak() < 1e-4f; }, 20000);
    QElapsedTimer t;
    t.start();
    Pump([&] { return owner.ended > 0; }, 30000);
    const double ours = t.nsecsElapsed() / 1e9;
    const double peer = FfmpegSeconds({"-rw_timeout", "6500000", "-i", url, "-f", "null", "-"});
    std::printf(
        "  stalled server: channel ended %.3f s after the sound stopped (stall time 6.5 s); "
        "ffmpeg with a 6.5 s read time-out ended after %.3f s in all; ratio %.2f\n",
        ours, peer, ours / peer);
  }

  // 5. 8 streams and 8 files in one mixer while one server stalls.
  {
    QStringList files;
    for (int i = 0; i < 8; ++i) {
      const QString f = dir.filePath(QString("f%1.mp3").arg(i));
      MakeMp3(f, 10, 300 + 50 * i);
      files << f;
    }
    std::atomic<int> blocks{0}, silentBlocks{0};
    const snd::THandle dsp = snd::ChannelSetDsp(
        MainMixer,
        [&](float* s, int frames, int channels) {
          float peak = 0;
          for (int i = 0; i < frames * channels; ++i) peak = std::max(peak, std::fabs(s[i]));
          ++blocks;
          if (peak < 1e-4f) ++silentBlocks;
        },
        0);
    TOwner owner;
    std::vector<std::unique_ptr<TAudioEngine>> engines;
    for (int i = 0; i < 16; ++i) {
      auto e = std::make_unique<TAudioEngine>(&owner);
      e->UseMixer = true;
      e->DeviceIDX = 0;
      const QString source = i < 8 ? files[i] : server.Url(i == 8 ? "/stall" : "/live");
      e->CreateChannel(source, nullptr);
      e->SetGainVolume(6);
      e->Play();
      engines.push_back(std::move(e));
    }
    Pump([&] { return owner.started >= 8; }, 20000);
    blocks = silentBlocks = 0;
    QElapsedTimer t;
    t.start();
    Pump([] { return false; }, 5000);  // 5 s of mixing, the stalled stream among them
    const int ourBlocks = blocks, ourSilent = silentBlocks;
    engines.clear();
    snd::ChannelRemoveDsp(MainMixer, dsp);

    QStringList args;
    for (const QString& f : files) args << "-i" << f;
    for (int i = 0; i < 8; ++i)
      args << "-rw_timeout"
           << "3000000"
           << "-i" << server.Url(i == 0 ? "/stall" : "/live");
    args << "-filter_complex"
         << "amix=inputs=16"
         << "-t"
         << "5"
         << "-f"
         << "null"
         << "-";
    const double peer = FfmpegSeconds(args);
    std::printf(
        "  8 streams + 8 files, one server stalled: %d of %d output blocks silent in 5 s; "
        "ffmpeg amix of the same 16 inputs took %.3f s for 5 s of sound (realtime ratio %.2f)\n",
        ourSilent, ourBlocks, peer, 5.0 / peer);
  }
  return 0;
}
