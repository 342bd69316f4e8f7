// BPM detection beside SoundTouch's command-line tool, detection only
// (soundstretch IN.wav -bpm, no output file), on the same WAV files in the
// same run: our drum patterns (30 tempos, 60-180 BPM) and a harder set of
// music clips in four kinds (drifting tempo, syncopation, bass and chords,
// 3/4). Accuracy within 1 BPM, within 4 % and counting octave choices (x2,
// x1/2, x3, x1/3 within 4 %), per kind; speed of both as x realtime.
//
//   bench_bpm                 the report: drum set and the held-out clips (seeds 2000...) of the
//                             two families fitted on and of a third never fitted on
//   bench_bpm --tune          the clips the detector was tuned on (seeds 1000...), with details
//   bench_bpm --long MINUTES  one long file: peak memory, cancel latency, speed beside soundstretch
//   bench_bpm --per-kind N    clips per kind (default 25)
//   bench_bpm --features [--seed S] [--second]  the detector's candidates and their features, for
//                             TrainOctave.py (--second: the second family of clips, no drum patterns)
#include <sys/resource.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <thread>

#include "BpmDetect.h"
#include "DrumPattern.h"
#include "MusicClips.h"
#include "SecondClips.h"
#include "SoundLib.h"
#include "ThirdClips.h"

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
  return f.write(reinterpret_cast<const char*>(pcm.data()), qint64(pcm.size() * 2)) == qint64(pcm.size() * 2);
}

struct TScore {
  int n = 0, within1 = 0, within4 = 0, octave = 0, failed = 0;
  double seconds = 0;
  void Add(double truth, double found) {
    ++n;
    if (found <= 0) {
      ++failed;
      return;
    }
    if (std::abs(found - truth) <= 1) ++within1;
    if (std::abs(found - truth) <= truth * 0.04) ++within4;
    for (double f : {1.0, 2.0, 0.5, 3.0, 1.0 / 3})
      if (std::abs(found - truth * f) <= truth * f * 0.04) {
        ++octave;
        break;
      }
  }
  void operator+=(const TScore& o) {
    n += o.n, within1 += o.within1, within4 += o.within4, octave += o.octave, failed += o.failed;
    seconds += o.seconds;
  }
  std::string Row() const {
    char b[160];
    auto pct = [&](int k) { return n ? 100.0 * k / n : 0.0; };
    std::snprintf(b, sizeof b, "%4d %9.0f%% %9.0f%% %10.0f%% %7d", n, pct(within1), pct(within4), pct(octave),
                  failed);
    return b;
  }
};

// soundstretch's estimate and the wall time of its run; -1 when it found none.
double Peer(const QString& path, double& seconds) {
  QProcess proc;
  QElapsedTimer t;
  t.start();
  proc.start("soundstretch", {path, "-bpm"});
  if (!proc.waitForFinished(600000)) return -2;
  seconds += double(t.nsecsElapsed()) / 1e9;
  const QString text = QString::fromLocal8Bit(proc.readAllStandardOutput() + proc.readAllStandardError());
  const auto m = QRegularExpression("Detected BPM rate ([0-9.]+)").match(text);
  return m.hasMatch() ? m.captured(1).toDouble() : -1;
}

double Ours(const QString& path, double& seconds) {
  QElapsedTimer t;
  t.start();
  const THandle h = StreamCreateFile(path, StreamDecode);
  const double bpm = h ? BpmDecodeGet(h, 0, 0, 0, 0, BpmFreeSource) : -1;
  seconds += double(t.nsecsElapsed()) / 1e9;
  return bpm;
}

void PrintTable(const char* title, const std::map<std::string, TScore>& ours,
                const std::map<std::string, TScore>& peer, const std::vector<std::string>& order) {
  std::printf("\n%s\n%-22s %-13s %4s %10s %10s %11s %7s\n", title, "set", "detector", "n", "within 1",
              "within 4%", "octave ok", "failed");
  for (const std::string& k : order) {
    if (!ours.count(k)) continue;
    std::printf("%-22s %-13s %s\n", k.c_str(), "ours", ours.at(k).Row().c_str());
    if (peer.count(k)) std::printf("%-22s %-13s %s\n", "", "soundstretch", peer.at(k).Row().c_str());
  }
}

long PeakRssKb() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  return -1;
}

// One long file of drum patterns: memory, cancelling and speed.
int Long(const QTemporaryDir& dir, double minutes, bool havePeer) {
  drums::TPattern p;
  p.bpm = 128;
  p.seconds = minutes * 60;
  p.noise = 0.02;
  const QString path = dir.filePath("long.wav");
  {
    std::vector<float> mono = drums::Render(p);
    if (!WriteWav(path, mono, p.sampleRate)) return 1;
  }
  // The detection alone, in a fresh process, so its peak memory is its own.
  QProcess child;
  child.start(QCoreApplication::applicationFilePath(), {"--detect", path});
  child.waitForFinished(-1);
  double bpm = -1, ours = 0;
  long peakKb = -1;
  std::sscanf(child.readAllStandardOutput().constData(), "%lf %lf %ld", &bpm, &ours, &peakKb);
  std::printf("%.0f-minute file (%.0f MB of 16-bit WAV)\n", minutes, p.seconds * p.sampleRate * 2 / 1e6);
  std::printf(
      "ours: %.2f BPM in %.2f s (%.0fx realtime); peak RSS of the process %ld MB (program and libraries "
      "included)\n",
      bpm, ours, p.seconds / ours, peakKb / 1024);
  // Cancel from another thread a moment into the detection; time until the call returns.
  for (double at : {0.2, 1.0}) {
    std::atomic<bool> cancel{false};
    TBpmOptions o;
    o.cancel = &cancel;
    const THandle h = StreamCreateFile(path, StreamDecode);
    std::chrono::steady_clock::time_point set;
    std::thread canceller([&] {
      std::this_thread::sleep_for(std::chrono::duration<double>(at));
      set = std::chrono::steady_clock::now();
      cancel = true;
    });
    const double r = BpmDecodeGet(h, 0, 0, BpmFreeSource, o);
    const auto end = std::chrono::steady_clock::now();
    const int code = ErrorGetCode();
    canceller.join();
    std::printf("cancel after %.1f s: returned %.0f (error %d) %.1f ms after the flag was set\n", at, r, code,
                std::chrono::duration<double, std::milli>(end - set).count());
  }
  if (havePeer) {
    double peer = 0;
    const double theirs = Peer(path, peer);
    std::printf("soundstretch: %.2f BPM in %.2f s (%.0fx realtime); speed ratio ours/soundstretch %.2fx\n",
                theirs, peer, p.seconds / peer, peer / ours);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  const bool tune = args.contains("--tune");
  int perKind = 25;
  if (const int i = int(args.indexOf("--per-kind")); i > 0 && i + 1 < args.size())
    perKind = args[i + 1].toInt();
  QTemporaryDir dir;
  const bool havePeer = !QStandardPaths::findExecutable("soundstretch").isEmpty() && !tune;
  if (!havePeer && !tune) std::printf("soundstretch is not installed: no peer figures\n");
  if (args.size() == 3 && args[1] == "--detect") {
    double seconds = 0;
    const double bpm = Ours(args[2], seconds);
    std::printf("%.4f %.4f %ld\n", bpm, seconds, PeakRssKb());
    return 0;
  }
  if (const int i = int(args.indexOf("--long")); i > 0)
    return Long(dir, i + 1 < args.size() ? args[i + 1].toDouble() : 60, havePeer);

  if (args.contains("--features")) {
    // The candidates the detector weighs, with their features and whether each is right, for tuning.
    unsigned first = 1000;
    if (const int i = int(args.indexOf("--seed")); i > 0 && i + 1 < args.size()) first = args[i + 1].toUInt();
    int id = 0;
    auto dump = [&](const std::string& kind, double truth, const std::vector<float>& mono, int rate) {
      detail::TTempoAnalyser a(rate, 60, 180);
      a.Add(mono.data(), mono.size());
      a.Finish();
      for (const auto& c : a.Candidates()) {
        std::printf("%d %d %s", id, std::abs(c.bpm - truth) <= truth * 0.04 ? 1 : 0, kind.c_str());
        for (double x : c.features) std::printf(" %.4f", x);
        std::printf("\n");
      }
      ++id;
    };
    const bool second = args.contains("--second");
    if (!second)
      for (const auto& p : drums::Sweep(30)) dump("drums", p.bpm, drums::Render(p), p.sampleRate);
    for (const auto& [kind, seed] : clips::Set(first, perKind)) {
      const clips::TClip c = second ? clips::second::Make(kind, seed) : clips::Make(kind, seed);
      dump(std::to_string(int(kind)), c.bpm, c.samples, c.sampleRate);
    }
    return 0;
  }
  std::map<std::string, TScore> ours, peer;
  std::vector<std::string> order;
  double audioSeconds = 0, oursSeconds = 0, peerSeconds = 0;
  auto run = [&](const std::string& group, const std::string& label, double truth,
                 const std::vector<float>& mono, int rate) {
    const QString path = dir.filePath("clip.wav");
    WriteWav(path, mono, rate);
    audioSeconds += double(mono.size()) / rate;
    if (std::find(order.begin(), order.end(), group) == order.end()) order.push_back(group);
    double spent = 0;
    const double a = Ours(path, spent);
    ours[group].Add(truth, a);
    ours[group].seconds += spent, oursSeconds += spent;
    double b = -1;
    if (havePeer) {
      spent = 0;
      b = Peer(path, spent);
      peer[group].Add(truth, b);
      peer[group].seconds += spent, peerSeconds += spent;
    }
    const bool ok = std::abs(a - truth) <= truth * 0.04;
    std::printf("%-16s %-26s truth %7.2f  ours %7.2f (%5.3f)%s", group.c_str(), label.c_str(), truth, a,
                a / truth, ok ? "       " : "  <-off");
    if (havePeer) std::printf("  soundstretch %7.2f (%5.3f)", b, b / truth);
    std::printf("\n");
    std::fflush(stdout);
  };
  {
    std::printf(
        "one line per file: the truth, each detector's BPM and its ratio to the truth (-1 = none found)\n");
    for (const auto& p : drums::Sweep(30)) {
      char label[64];
      std::snprintf(label, sizeof label, "%s%s%s", p.swing > 0 ? "swing " : "", p.noise > 0 ? "noise " : "",
                    p.fourOnFloor ? "4/4 kick" : "");
      run("drum patterns", label, p.bpm, drums::Render(p), p.sampleRate);
    }
  }
  const unsigned firstSeed = tune ? 1000 : 2000;
  // The clips of one family, then their table with totals over them; each table
  // stands alone (the drum patterns, run first, go into the first).
  auto family = [&](const char* title, auto make) {
    for (const auto& [kind, seed] : clips::Set(firstSeed, perKind)) {
      const clips::TClip c = make(kind, seed);
      run(clips::KindName(kind), c.style + " #" + std::to_string(seed), c.bpm, c.samples, c.sampleRate);
    }
    for (auto* scores : {&ours, &peer}) {
      TScore all;
      for (const auto& [k, s] : *scores)
        if (k != "drum patterns") all += s;
      if (!scores->empty()) (*scores)["all clips"] = all;
    }
    order.push_back("all clips");
    PrintTable(title, ours, peer, order);
    ours.clear(), peer.clear(), order.clear();
  };
  family(tune ? "accuracy on the tuning clips (seeds 1000...)" : "accuracy (clips: held-out seeds 2000...)",
         [](clips::TKind kind, unsigned seed) { return clips::Make(kind, seed); });
  family(tune ? "second family: accuracy on the tuning clips (seeds 1000...)"
              : "second family (other instruments and patterns): held-out seeds 2000...",
         [](clips::TKind kind, unsigned seed) { return clips::second::Make(kind, seed); });
  // Never fitted on, at any seed.
  if (!tune)
    family("third family (never fitted on): seeds 2000...",
           [](clips::TKind kind, unsigned seed) { return clips::third::Make(kind, seed); });
  if (havePeer)
    std::printf(
        "\nspeed on all %.0f s of audio: ours %.0fx realtime (decode of the WAV included), soundstretch "
        "-bpm %.0fx realtime (process start and WAV read included); ours %.2fx as fast\n",
        audioSeconds, audioSeconds / oursSeconds, audioSeconds / peerSeconds, peerSeconds / oursSeconds);
  return 0;
}
