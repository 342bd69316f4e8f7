// bench_loudness: whole-file loudness (integrated, range, true peak) of a folder
// of four-minute tracks on all cores, beside `ffmpeg -af ebur128=peak=true`
// on the same files one after another and in parallel, and beside our own
// decode of the same files without measuring (the floor for any meter here).
//
//   bench_loudness [FILES] [FORMAT]   (default: one file per core, mp3)
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <functional>
#include <random>
#include <thread>
#include <vector>

#include "Loudness.h"
#include "MediaFixtures.h"
#include "SoundLib.h"

namespace snd = airvane::sound;
using airvane::test::TSignal;

namespace {

// Something like music: partials with a slow swell, noise, and a quieter bridge.
TSignal Track(unsigned seed) {
  const int rate = 44100;
  TSignal s;
  s.sampleRate = rate;
  s.channels = 2;
  std::mt19937 random(seed);
  std::normal_distribution<float> noise(0, 0.02f);
  const auto frames = size_t(240.0 * rate);
  s.samples.reserve(frames * 2);
  const double base = 110.0 * (1 + seed % 5);
  for (size_t i = 0; i < frames; ++i) {
    const double t = double(i) / rate;
    const double section = (t > 100 && t < 140) ? 0.3 : 1.0;
    const double swell = section * (0.6 + 0.4 * std::sin(2 * M_PI * t / 7.0));
    const double v = swell * (0.3 * std::sin(2 * M_PI * base * t) + 0.15 * std::sin(2 * M_PI * base * 1.5 * t) +
                              0.1 * std::sin(2 * M_PI * base * 2.01 * t));
    s.samples.push_back(float(v) + noise(random));
    s.samples.push_back(float(v * 0.9) + noise(random));
  }
  return s;
}

// Runs job(i) for i in [0, n) on `threads` threads; seconds taken.
double Parallel(int n, int threads, const std::function<bool(int)>& job, int& failures) {
  std::atomic<int> next{0}, failed{0};
  QElapsedTimer timer;
  timer.start();
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t)
    pool.emplace_back([&] {
      for (int i; (i = next++) < n;)
        if (!job(i)) ++failed;
    });
  for (auto& th : pool) th.join();
  failures = failed;
  return double(timer.nsecsElapsed()) / 1e9;
}

bool DecodeOnly(const QString& path) {
  const snd::THandle h = snd::StreamCreateFile(path, snd::StreamDecode);
  if (!h) return false;
  std::vector<float> buffer(2 * 8192);
  int got;
  while ((got = snd::ChannelGetData(h, buffer.data(), int(buffer.size() * sizeof(float)))) > 0) {
  }
  snd::StreamFree(h);
  return got == 0;
}

bool Ffmpeg(const QString& ffmpeg, const QString& path) {
  QProcess p;
  p.start(ffmpeg, {"-nostdin", "-hide_banner", "-nostats", "-threads", "1", "-i", path, "-af",
                   "ebur128=peak=true", "-f", "null", "-"});
  return p.waitForFinished(600000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int cores = std::max(1, QThread::idealThreadCount());
  const int files = argc > 1 ? std::max(1, atoi(argv[1])) : cores;
  const QString format = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral("mp3");
  const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
  QTemporaryDir dir;
  if (!dir.isValid()) return 1;

  std::printf("making %d four-minute %s tracks on %d cores...\n", files, qPrintable(format), cores);
  std::vector<QString> paths(static_cast<size_t>(files));
  int failures = 0;
  Parallel(files, cores, [&](int i) {
    paths[size_t(i)] = dir.filePath(QStringLiteral("track%1.%2").arg(i).arg(format));
    return airvane::test::EncodeAudio(paths[size_t(i)], Track(unsigned(i)));
  }, failures);
  if (failures) {
    std::fprintf(stderr, "encoding failed\n");
    return 1;
  }
  for (const QString& p : paths) DecodeOnly(p);  // warm the page cache for every reader alike

  const double decode = Parallel(files, cores, [&](int i) { return DecodeOnly(paths[size_t(i)]); }, failures);
  std::vector<snd::TLoudness> results(static_cast<size_t>(files));
  const double ours = Parallel(files, cores, [&](int i) {
    return snd::MeasureFileLoudness(paths[size_t(i)], results[size_t(i)]);
  }, failures);
  const int ourFailures = failures;
  auto perSecond = [&](double seconds) { return files / seconds; };
  std::printf("\n%-52s %10s %10s\n", "all files, page cache warm", "files/s", "x ours");
  std::printf("%-52s %10.2f %10s\n", "ours: decode + loudness + true peak, all cores", perSecond(ours), "1.00");
  std::printf("%-52s %10.2f %10.2f   (goal: ours within 1.2x of this)\n", "ours: decode only, all cores",
              perSecond(decode), ours / decode);
  if (!ffmpeg.isEmpty()) {
    const double ffParallel = Parallel(files, cores, [&](int i) { return Ffmpeg(ffmpeg, paths[size_t(i)]); }, failures);
    const double ffSerial = Parallel(files, 1, [&](int i) { return Ffmpeg(ffmpeg, paths[size_t(i)]); }, failures);
    std::printf("%-52s %10.2f %10.2f   (goal: ours faster)\n", "ffmpeg ebur128=peak=true, one process per core",
                perSecond(ffParallel), ours / ffParallel);
    std::printf("%-52s %10.2f %10.2f\n", "ffmpeg ebur128=peak=true, one file after another", perSecond(ffSerial),
                ours / ffSerial);
  } else {
    std::printf("ffmpeg not found: no peer figures\n");
  }
  if (ourFailures) std::printf("%d files failed to measure\n", ourFailures);
  const auto& r = results.front();
  if (r.integrated && r.range && r.truePeak)
    std::printf("\nfirst file: %.2f LUFS, range %.2f LU, true peak %.2f dBTP\n", *r.integrated, *r.range, *r.truePeak);
  return ourFailures ? 1 : 0;
}
