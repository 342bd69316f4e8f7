// BPM detection on synthetic drum patterns at 30 tempos from 60 to 180 BPM,
// beside SoundTouch's command-line tool (soundstretch IN.wav OUT -bpm) on the
// same files in the same run. Prints the share within 1 BPM, the share within
// 4 %, the octave errors on 70-160 BPM and the speed of both.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <cmath>
#include <cstdio>

#include "DrumPattern.h"
#include "SoundLib.h"

using namespace airvane::sound;

namespace {

bool WriteWav(const QString& path, const std::vector<float>& mono, int rate) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly)) return false;
  auto u32 = [&](std::uint32_t v) { f.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](std::uint16_t v) { f.write(reinterpret_cast<const char*>(&v), 2); };
  const std::uint32_t data = std::uint32_t(mono.size() * 2);
  f.write("RIFF");
  u32(36 + data);
  f.write("WAVEfmt ");
  u32(16);
  u16(1);
  u16(1);
  u32(std::uint32_t(rate));
  u32(std::uint32_t(rate * 2));
  u16(2);
  u16(16);
  f.write("data");
  u32(data);
  std::vector<std::int16_t> pcm(mono.size());
  for (std::size_t i = 0; i < mono.size(); ++i)
    pcm[i] = std::int16_t(std::lround(std::clamp(mono[i], -1.0f, 1.0f) * 32767));
  f.write(reinterpret_cast<const char*>(pcm.data()), qint64(pcm.size() * 2));
  return true;
}

struct TScore {
  int within1 = 0, within4pct = 0, octave = 0, failed = 0;
  double seconds = 0;
  void Add(double truth, double found) {
    if (found <= 0) {
      ++failed;
      return;
    }
    if (std::abs(found - truth) <= 1) ++within1;
    if (std::abs(found - truth) <= truth * 0.04) ++within4pct;
    if (truth >= 70 && truth <= 160) {
      for (double f : {0.5, 2.0, 1.0 / 3, 3.0, 2.0 / 3, 1.5})
        if (std::abs(found - truth * f) <= truth * f * 0.04) {
          ++octave;
          break;
        }
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const double seconds = argc > 1 ? std::atof(argv[1]) : 30;
  QTemporaryDir dir;
  const auto sweep = airvane::sound::drums::Sweep(seconds);
  TScore ours, peer;
  bool havePeer = true;
  double audioSeconds = 0;
  std::printf("%8s %10s %12s\n", "truth", "ours", "soundstretch");
  for (std::size_t i = 0; i < sweep.size(); ++i) {
    const auto& p = sweep[i];
    const QString path = dir.filePath(QString("p%1.wav").arg(i));
    WriteWav(path, airvane::sound::drums::Render(p), p.sampleRate);
    audioSeconds += p.seconds;

    QElapsedTimer t;
    t.start();
    const THandle h = StreamCreateFile(path, StreamDecode);
    const double bpm = BpmDecodeGet(h, 0, 0, 0, 0, BpmFreeSource);
    ours.seconds += t.nsecsElapsed() / 1e9;
    ours.Add(p.bpm, bpm);

    double peerBpm = -1;
    if (havePeer) {
      QProcess proc;
      t.restart();
      proc.start("soundstretch", {path, dir.filePath("out.wav"), "-bpm"});
      if (!proc.waitForFinished(60000)) {
        havePeer = false;
      } else {
        peer.seconds += t.nsecsElapsed() / 1e9;
        const QString text =
            QString::fromLocal8Bit(proc.readAllStandardOutput() + proc.readAllStandardError());
        const auto m = QRegularExpression("Detected BPM rate ([0-9.]+)").match(text);
        if (m.hasMatch()) peerBpm = m.captured(1).toDouble();
        peer.Add(p.bpm, peerBpm);
      }
    }
    std::printf("%8.1f %10.2f %12.2f%s%s%s\n", p.bpm, bpm, peerBpm, p.swing > 0 ? "  swing" : "",
                p.noise > 0 ? "  noise" : "", p.fourOnFloor ? "  4/4 kick" : "");
  }
  const int n = int(sweep.size());
  std::printf("\n%-14s %10s %10s %12s %10s\n", "", "within 1", "within 4%", "octave 70-160", "realtime");
  std::printf("%-14s %9.0f%% %9.0f%% %12d %9.0fx\n", "ours", 100.0 * ours.within1 / n,
              100.0 * ours.within4pct / n, ours.octave, audioSeconds / ours.seconds);
  if (havePeer)
    std::printf("%-14s %9.0f%% %9.0f%% %12d %9.0fx\n", "soundstretch", 100.0 * peer.within1 / n,
                100.0 * peer.within4pct / n, peer.octave, audioSeconds / peer.seconds);
  else
    std::printf("soundstretch is not installed: no peer figures\n");
  if (havePeer && peer.seconds > 0)
    std::printf("speed ratio ours/soundstretch: %.2f (soundstretch also writes its output file)\n",
                peer.seconds / ours.seconds);
  return 0;
}
