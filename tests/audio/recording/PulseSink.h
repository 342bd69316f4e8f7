#pragma once
// A private PulseAudio server with a null sink, and recordings of what plays
// into it, taken from the sink's monitor with parec. PortAudio of this process
// reaches the server through XDG_RUNTIME_DIR, set while the sink lives.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cmath>
#include <vector>

#include "SoundTestUtil.h"

namespace airvane::sound::test {

class TPulseSink {
 public:
  TPulseSink() = default;
  TPulseSink(const TPulseSink&) = delete;
  TPulseSink& operator=(const TPulseSink&) = delete;
  ~TPulseSink() {
    FRecorder.Stop();
    FServer.Stop();
    if (FStarted) {
      if (FOldRuntime.isEmpty())
        qunsetenv("XDG_RUNTIME_DIR");
      else
        qputenv("XDG_RUNTIME_DIR", FOldRuntime);
    }
  }

  // Empty when the server runs, else why it does not.
  QString Start() {
    if (!HaveTool("pulseaudio")) return "pulseaudio is not installed";
    if (!HaveTool("parec")) return "parec (pulseaudio-utils) is not installed";
    if (!FRuntime.isValid()) return "no temporary folder";
    QFile::setPermissions(FRuntime.path(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    FOldRuntime = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", FRuntime.path().toUtf8());
    FStarted = true;
    if (!FServer.Start("pulseaudio",
                       {"--daemonize=no", "--exit-idle-time=-1", "-n",
                        "--load=module-null-sink sink_name=nullsink rate=48000 channels=2 format=float32le",
                        "--load=module-native-protocol-unix"},
                       Env(), false))
      return "pulseaudio did not start";
    const QString socket = FRuntime.filePath("pulse/native");
    QElapsedTimer wait;
    wait.start();
    while (!QFileInfo::exists(socket) && wait.elapsed() < 15000) QThread::msleep(50);
    if (!QFileInfo::exists(socket)) return "the private sound server did not come up";
    return {};
  }

  // Starts recording the sink (float, 48 kHz stereo) and waits until data flows.
  bool StartRecording() {
    FFile = FRuntime.filePath("recording.raw");
    if (!FRecorder.Start("parec",
                         {"-d", "nullsink.monitor", "--raw", "--format=float32le", "--rate=48000",
                          "--channels=2", "--latency-msec=10"},
                         Env(), false, FFile))
      return false;
    QElapsedTimer wait;
    wait.start();
    while (QFileInfo(FFile).size() < 48000 * 8 / 10 && wait.elapsed() < 15000) QThread::msleep(20);
    return QFileInfo(FFile).size() > 0;
  }

  // Ends the recording; the interleaved stereo samples.
  std::vector<float> StopRecording() {
    FRecorder.Stop();
    QFile f(FFile);
    std::vector<float> samples;
    if (!f.open(QIODevice::ReadOnly)) return samples;
    const QByteArray bytes = f.readAll();
    samples.resize(std::size_t(bytes.size()) / 4);
    std::memcpy(samples.data(), bytes.constData(), samples.size() * 4);
    return samples;
  }

  // Seconds of recording so far (the recorder's own count of what the sink played).
  double RecordedSeconds() const { return double(QFileInfo(FFile).size()) / (48000.0 * 8); }

 private:
  QStringList Env() const { return {"XDG_RUNTIME_DIR=" + FRuntime.path(), "HOME=" + FRuntime.path()}; }

  QTemporaryDir FRuntime;
  QByteArray FOldRuntime;
  bool FStarted = false;
  TChild FServer;
  TChild FRecorder;
  QString FFile;
};

// Measures of a recorded stereo signal (frames at 48 kHz).
struct TRecordedSound {
  std::vector<float> samples;  // interleaved stereo
  std::size_t Frames() const { return samples.size() / 2; }
  float At(std::size_t frame, int channel) const { return samples[frame * 2 + std::size_t(channel)]; }

  // First frame of channel where |sample| exceeds level; Frames() when none.
  std::size_t FirstAbove(int channel, float level, std::size_t from = 0) const {
    for (std::size_t i = from; i < Frames(); ++i)
      if (std::fabs(At(i, channel)) > level) return i;
    return Frames();
  }
  std::size_t LastAbove(int channel, float level) const {
    for (std::size_t i = Frames(); i-- > 0;)
      if (std::fabs(At(i, channel)) > level) return i;
    return 0;
  }
  // The longest run of frames in [from, to) where the channel stays at or below level.
  std::size_t LongestQuiet(int channel, float level, std::size_t from, std::size_t to) const {
    std::size_t best = 0, run = 0;
    for (std::size_t i = from; i < std::min(to, Frames()); ++i) {
      run = std::fabs(At(i, channel)) <= level ? run + 1 : 0;
      best = std::max(best, run);
    }
    return best;
  }
  double Rms(int channel, std::size_t from, std::size_t to) const {
    double sum = 0;
    std::size_t n = 0;
    for (std::size_t i = from; i < std::min(to, Frames()); ++i, ++n)
      sum += double(At(i, channel)) * At(i, channel);
    return n ? std::sqrt(sum / double(n)) : 0;
  }
  // The largest step between neighbouring samples in [from, to).
  float LargestStep(int channel, std::size_t from, std::size_t to) const {
    float best = 0;
    for (std::size_t i = std::max<std::size_t>(from, 1); i < std::min(to, Frames()); ++i)
      best = std::max(best, std::fabs(At(i, channel) - At(i - 1, channel)));
    return best;
  }
};

}  // namespace airvane::sound::test
