// bench_silence: the silence analysis against ffmpeg's silencedetect filter on
// the same four-minute tracks in the same run. Prints, per file, both speeds in
// x realtime, their ratio, and how far the detected silences lie apart.
//
// The two do different work: our analysis decodes only the head of the file
// up to the first sound and the tail back from the end (pre-scanning the file
// for exact seeking), while silencedetect decodes and filters the whole file in
// a process of its own. So the table adds a second reference: our own decode
// of the whole file through the same decode-only stream, which is what our
// analysis would cost if it read everything.
//
//   bench_silence [FOLDER]   (default: a temporary folder; the tracks are made once)
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "AudioEngine.h"
#include "MediaFixtures.h"

namespace snd = airvane::sound;
using airvane::test::TSignal;

namespace {

constexpr double kThreshold = 0.0177827941;
constexpr double kThresholdEnd = 0.0070794578438;
constexpr double kLead = 1.2, kTail = 3.4, kMusic = 235.4;  // 240 s in all

// Something like music: a few partials with a slow swell and a little noise.
TSignal Track(unsigned seed) {
  const int rate = 44100;
  TSignal s = airvane::test::MakeSilence(kLead, rate, 2);
  std::mt19937 random(seed);
  std::normal_distribution<float> noise(0, 0.01f);
  const auto frames = size_t(kMusic * rate);
  const double base = 110.0 * (1 + seed % 5);
  for (size_t i = 0; i < frames; ++i) {
    const double t = double(i) / rate;
    const double swell = 0.6 + 0.4 * std::sin(2 * M_PI * t / 7.0);
    const double v =
        swell * (0.3 * std::sin(2 * M_PI * base * t) + 0.15 * std::sin(2 * M_PI * base * 1.5 * t) +
                 0.1 * std::sin(2 * M_PI * base * 2.01 * t));
    s.samples.push_back(float(v) + noise(random));
    s.samples.push_back(float(v * 0.9) + noise(random));
  }
  airvane::test::Append(s, airvane::test::MakeSilence(kTail, rate, 2));
  return s;
}

// Seconds to decode the whole file through the library's decode-only stream.
double DecodeWhole(const QString& file) {
  QElapsedTimer timer;
  timer.start();
  const snd::THandle h = snd::StreamCreateFile(file, snd::StreamDecode);
  if (!h) return -1;
  std::vector<float> buf(65536);
  while (snd::ChannelGetData(h, buf.data(), int(buf.size() * 4)) > 0) {
  }
  snd::StreamFree(h);
  return double(timer.nsecsElapsed()) / 1e9;
}

struct TPeer {
  bool ok = false;
  double seconds = 0;
  double lead = 0, tail = 0;
};

// One silencedetect pass at the given threshold; lead or tail from its log.
TPeer SilenceDetect(const QString& ffmpeg, const QString& file, double threshold, double duration) {
  TPeer peer;
  QElapsedTimer timer;
  timer.start();
  QProcess p;
  p.start(ffmpeg,
          {"-hide_banner", "-nostats", "-i", file, "-af",
           QString("silencedetect=noise=%1:duration=0.05").arg(threshold, 0, 'g', 12), "-f", "null", "-"});
  if (!p.waitForFinished(300000) || p.exitCode() != 0) return peer;
  peer.seconds = double(timer.nsecsElapsed()) / 1e9;
  const QString log = QString::fromUtf8(p.readAllStandardError());
  QList<double> starts, ends;
  for (auto it = QRegularExpression("silence_start: (-?[0-9.e+-]+)").globalMatch(log); it.hasNext();)
    starts.append(it.next().captured(1).toDouble());
  for (auto it = QRegularExpression("silence_end: (-?[0-9.e+-]+)").globalMatch(log); it.hasNext();)
    ends.append(it.next().captured(1).toDouble());
  if (!starts.isEmpty() && std::fabs(starts.first()) < 0.001)
    peer.lead = ends.isEmpty() ? duration : ends.first();
  if (!starts.isEmpty() && (ends.size() < starts.size() || ends.last() >= duration - 0.001))
    peer.tail = duration - starts.last();
  peer.ok = true;
  return peer;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QString folder =
      argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::tempPath() + "/airvane-bench-silence";
  QDir().mkpath(folder);
  const QString ffmpeg = QStandardPaths::findExecutable("ffmpeg");
  if (ffmpeg.isEmpty()) {
    std::fprintf(stderr, "bench_silence: ffmpeg is not installed; nothing to compare with\n");
    return 1;
  }
  snd::Init(0, 48000, 0);

  QStringList files;
  const char* names[] = {"track1.mp3", "track2.mp3", "track3.ogg", "track4.flac"};
  for (unsigned i = 0; i < 4; ++i) {
    const QString path = folder + "/" + names[i];
    if (!QFileInfo::exists(path)) {
      std::fprintf(stderr, "making %s\n", qPrintable(path));
      QString error;
      if (!airvane::test::EncodeAudio(path, Track(i + 1), &error)) {
        std::fprintf(stderr, "bench_silence: %s\n", qPrintable(error));
        return 1;
      }
    }
    files.append(path);
  }

  std::printf(
      "ours = the track tool's analysis (head and tail), lib = the music library's variant;\n"
      "whole = our decode of the whole file; ffmpeg = silencedetect over the whole file (its process\n"
      "start included); ratio = ffmpeg's time / ours; whole/ffmpeg = both reading everything\n\n");
  std::printf("%-12s %8s %10s %10s %10s %12s %8s %13s %10s %10s\n", "file", "length", "ours x rt", "lib x rt",
              "whole x rt", "ffmpeg x rt", "ratio", "whole/ffmpeg", "lead diff", "tail diff");
  double oursTotal = 0, peerTotal = 0, audioTotal = 0, wholeTotal = 0;
  for (const QString& file : files) {
    const double duration = kLead + kMusic + kTail;
    // Best of three runs each; the machine is shared.
    double ours = 1e9, library = 1e9, whole = 1e9;
    TSilenceData st;
    for (int run = 0; run < 3; ++run) {
      whole = std::min(whole, DecodeWhole(file));
      QElapsedTimer timer;
      timer.start();
      GetSilenceTimeOf(file, TSilenceVariant::TrackTool, kThreshold, kThresholdEnd, st);
      ours = std::min(ours, double(timer.nsecsElapsed()) / 1e9);
      timer.restart();
      TSilenceData lib;
      GetSilenceTimeOf(file, TSilenceVariant::Library, kThreshold, kThresholdEnd, lib);
      library = std::min(library, double(timer.nsecsElapsed()) / 1e9);
    }
    double peerTime = 1e9;
    TPeer head, tail;
    for (int run = 0; run < 3; ++run) {
      head = SilenceDetect(ffmpeg, file, kThreshold, duration);
      peerTime = std::min(peerTime, head.seconds);
    }
    tail = SilenceDetect(ffmpeg, file, kThresholdEnd, duration);
    if (!head.ok || !tail.ok) {
      std::fprintf(stderr, "bench_silence: ffmpeg failed on %s\n", qPrintable(file));
      return 1;
    }
    oursTotal += ours;
    peerTotal += peerTime;
    audioTotal += duration;
    wholeTotal += whole;
    std::printf("%-12s %7.1fs %10.0f %10.0f %10.0f %12.0f %7.1fx %12.2fx %8.1fms %8.1fms\n",
                qPrintable(QFileInfo(file).fileName()), duration, duration / ours, duration / library,
                duration / whole, duration / peerTime, peerTime / ours, peerTime / whole,
                (st.start_sec - head.lead) * 1000, (st.end_sec - tail.tail) * 1000);
  }
  std::printf(
      "all files: ours %.0fx realtime, silencedetect %.0fx realtime, ours %.1fx faster (head and tail "
      "against the whole file)\n",
      audioTotal / oursTotal, audioTotal / peerTotal, peerTotal / oursTotal);
  std::printf("reading everything: our whole decode %.0fx realtime, %.2fx as fast as silencedetect\n",
              audioTotal / wholeTotal, peerTotal / wholeTotal);
  return 0;
}
