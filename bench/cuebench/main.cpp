// bench_cuebench: the track tool's work on a 60-minute file beside its peers,
// measured in the same run:
//   waveform (decode + reduce) of MP3 and FLAC   vs  ffmpeg -threads 1 -i FILE -f null -
//   redrawing the cached image at 1920 pixels     vs  the 10 ms budget of one frame
//   cursor movement (repaint from the cache)      vs  the 2 ms budget
//   BPM of the whole file                         vs  soundstretch FILE -bpm
//   automatic start and end                       vs  ffmpeg silencedetect (time and position)
// Each figure is printed as ours / peer; memory as resident growth over the data kept.
//
//   bench_cuebench [FOLDER]   (default: a temporary folder; the files are made once and kept)
#include <fcntl.h>
#include <malloc.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <thread>

#include "AudioPaint.h"
#include "AudioPaintCore.h"
#include "DetectPointsThrd.h"
#include "MediaFixtures.h"
#include "TrackReadThrd.h"

extern char** environ;

namespace {

constexpr double Lead = 1.2, Tail = 3.4;
constexpr double Threshold = 0.0177827941, ThresholdEnd = 0.0070794578438;

// Resident memory: the peak since the last reset, in bytes.
int64_t PeakResident() {
  QFile f(QStringLiteral("/proc/self/status"));
  if (!f.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : f.readAll().split('\n'))
    if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
  return -1;
}
int64_t Resident() {
  QFile f(QStringLiteral("/proc/self/status"));
  if (!f.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : f.readAll().split('\n'))
    if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
  return -1;
}
// Also returns freed memory to the system, so the next growth starts from what is in use.
void ResetPeakResident() {
  malloc_trim(0);
  QFile f(QStringLiteral("/proc/self/clear_refs"));
  if (f.open(QIODevice::WriteOnly)) f.write("5");
}

struct TRun {
  bool ok = false;
  double seconds = 0;
  int64_t maxResident = 0;  // bytes
  QByteArray err;           // standard error
};

// Runs a program, its standard error into a file; time and peak memory from wait4.
TRun Run(const QString& program, const QStringList& args, const QString& errFile) {
  TRun r;
  std::vector<QByteArray> storage{QFile::encodeName(program)};
  for (const QString& a : args) storage.push_back(a.toLocal8Bit());
  std::vector<char*> argv;
  for (QByteArray& s : storage) argv.push_back(s.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const QByteArray err = QFile::encodeName(errFile);
  posix_spawn_file_actions_addopen(&actions, 2, err.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  QElapsedTimer timer;
  timer.start();
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) return r;
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  r.seconds = timer.nsecsElapsed() / 1e9;
  r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  r.maxResident = int64_t(usage.ru_maxrss) * 1024;
  QFile e(errFile);
  if (e.open(QIODevice::ReadOnly)) r.err = e.readAll();
  return r;
}

// One minute of something like music on a 120 BPM beat, repeated by ffmpeg
// to an hour with the lead-in and tail silences around it.
bool MakeFixtures(const QString& dir, const QString& ffmpeg) {
  const QString seg = dir + "/segment.wav";
  if (!QFile::exists(seg)) {
    airvane::test::TSignal s;
    s.sampleRate = 44100;
    s.channels = 2;
    std::mt19937 random(5);
    std::normal_distribution<float> noise(0, 0.01f);
    const int frames = 60 * 44100;
    const int beat = 44100 / 2;
    for (int i = 0; i < frames; ++i) {
      const double t = double(i) / 44100;
      const double swell = 0.6 + 0.4 * std::sin(2 * M_PI * t / 7.0);
      const int k = i % beat;
      const double kick = k < 4000 ? 0.5 * std::exp(-k / 600.0) * std::sin(2 * M_PI * 60 * k / 44100.0) : 0;
      const double v =
          swell * (0.2 * std::sin(2 * M_PI * 220 * t) + 0.1 * std::sin(2 * M_PI * 331 * t)) + kick;
      s.samples.push_back(float(v) + noise(random));
      s.samples.push_back(float(v * 0.9) + noise(random));
    }
    if (!airvane::test::WriteWav16(seg, s)) return false;
  }
  const QString filter = QString("adelay=%1:all=1,apad=pad_dur=%2").arg(int(Lead * 1000)).arg(Tail);
  for (const QString ext : {"mp3", "flac", "wav"}) {
    const QString out = dir + "/hour." + ext;
    if (QFile::exists(out)) continue;
    QStringList args{"-nostdin", "-v", "error", "-y", "-stream_loop", "59", "-i", seg, "-af", filter};
    if (ext == QLatin1String("mp3"))
      args << "-codec:a"
           << "libmp3lame"
           << "-b:a"
           << "192k";
    args << out + ".part." + ext;
    std::printf("making %s ...\n", qPrintable(out));
    std::fflush(stdout);
    if (!Run(ffmpeg, args, dir + "/make.log").ok) return false;
    QFile::rename(out + ".part." + ext, out);
  }
  return true;
}

void Ratio(const char* what, double ours, double peer, const char* unit, const char* peerName) {
  std::printf("%-44s ours %9.3f %s   %-28s %9.3f %s   ratio %.2f\n", what, ours, unit, peerName, peer, unit,
              peer > 0 ? ours / peer : 0.0);
}

// Each side three times, alternating, the fastest of each: the machine is shared.
constexpr int Rounds = 3;

void Waveform(const QString& file, const QString& ffmpeg, const QString& dir) {
  double peer = 1e9, ours = 1e9;
  int64_t growth = 0, kept = 0;
  for (int round = 0; round < Rounds; ++round) {
    peer = std::min(
        peer,
        Run(ffmpeg, {"-nostdin", "-threads", "1", "-i", file, "-f", "null", "-"}, dir + "/peer.log").seconds);
    ResetPeakResident();
    const int64_t before = Resident();
    QElapsedTimer timer;
    timer.start();
    const std::atomic<bool> terminate{false};
    const std::optional<TWaveData> d = ReadWaveform(file, terminate);
    ours = std::min(ours, timer.nsecsElapsed() / 1e9);
    if (round > 0) continue;  // memory from the first run, before freed memory is kept around
    growth = PeakResident() - before;
    kept = int64_t(d ? d->FileData.size() : 0);
    if (d)
      for (const auto& l : d->Levels) kept += int64_t(l.size());
  }
  const QString name = "waveform of 60 min " + QFileInfo(file).suffix().toUpper();
  Ratio(qPrintable(name), ours, peer, "s", "ffmpeg -threads 1 -f null");
  std::printf("%-44s drawn data %.1f MB, resident growth %.1f MB, over the data %.1f MB (goal <= 10)\n", "",
              kept / 1e6, growth / 1e6, (growth - kept) / 1e6);
}

// Redraw and cursor movement at 1920 pixels, each zoom.
void Drawing(const QString& file) {
  const std::atomic<bool> terminate{false};
  std::optional<TWaveData> d = ReadWaveform(file, terminate);
  if (!d) return;
  TAudioPaint view;
  view.resize(1920, 200);
  view.SetData(std::move(*d));
  const QColor back(251, 251, 251), line(1, 47, 116);
  for (const double zoom : {1.0, 8.0, 50.0}) {
    TViewGeometry g = view.Geometry();
    g.Zoom = zoom;
    g.ScrollPos = 5000;
    std::vector<double> times;
    for (int i = 0; i < 21; ++i) {
      QElapsedTimer timer;
      timer.start();
      QImage img = RenderWaveform(view.FileData, view.Levels, view.MaxFD, g, back, line);
      const QPixmap cache = QPixmap::fromImage(img);
      if (cache.isNull()) return;
      times.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::sort(times.begin(), times.end());
    const double ms = times[times.size() / 2];  // the median
    Ratio(qPrintable(QString("redraw at 1920 px, zoom %1, median").arg(zoom)), ms, 10.0, "ms", "budget");
  }
  // Cursor movement: a repaint that draws the cached image and the overlays.
  QImage target(1920, 200, QImage::Format_ARGB32_Premultiplied);
  view.render(&target);  // builds the cache
  const int runs = 200;
  QElapsedTimer timer;
  timer.start();
  for (int i = 0; i < runs; ++i) {
    view.SetCursorPos(view.FileLen / runs * i);
    view.render(&target);
  }
  Ratio("cursor movement (repaint from the cache), mean", timer.nsecsElapsed() / 1e6 / runs, 2.0, "ms",
        "budget");
}

void Bpm(const QString& file, const QString& soundstretch, const QString& dir) {
  TRun peer;
  double peerSeconds = 1e9, ours = 1e9;
  int64_t peerResident = 0;
  int64_t growth = 0;
  TBpmResult r;
  std::atomic<bool> cancel{false};
  for (int round = 0; round < Rounds; ++round) {
    peer = Run(soundstretch, {file, "-bpm"}, dir + "/stretch.log");
    peerSeconds = std::min(peerSeconds, peer.seconds);
    peerResident = std::max(peerResident, peer.maxResident);
    ResetPeakResident();
    const int64_t before = Resident();
    QElapsedTimer timer;
    timer.start();
    r = DetectBpm(file, {}, cancel);
    ours = std::min(ours, timer.nsecsElapsed() / 1e9);
    if (round == 0) growth = PeakResident() - before;
  }
  Ratio("BPM of 60 min WAV", ours, peerSeconds, "s", "soundstretch -bpm");
  std::printf("%-44s ours %.1f MB resident growth   soundstretch %.1f MB peak (goal <= 64 MB)\n", "",
              growth / 1e6, peerResident / 1e6);
  const QRegularExpression bpm(QStringLiteral("Detected BPM rate ([0-9.]+)"));
  QFile log(dir + "/stretch.log");
  QString peerBpm = "?";
  if (log.open(QIODevice::ReadOnly)) {
    const auto m = bpm.match(QString::fromLocal8Bit(log.readAll()));
    if (m.hasMatch()) peerBpm = m.captured(1);
  }
  std::printf("%-44s ours %.2f BPM   soundstretch %s BPM   (the file beats at 120)\n", "", r.Bpm,
              qPrintable(peerBpm));
  // Cancelling half-way: the time from the request to the detector's return.
  cancel = false;
  double cancelMs = -1;
  std::thread worker([&] { DetectBpm(file, {}, cancel); });
  QThread::msleep(1500);
  QElapsedTimer stop;
  stop.start();
  cancel = true;
  worker.join();
  cancelMs = stop.nsecsElapsed() / 1e6;
  Ratio("BPM cancel, request to return", cancelMs, 200.0, "ms", "budget");
}

struct TSilence {
  bool ok = false;
  double seconds = 0;
  double value = 0;
};

// ffmpeg's silencedetect at one threshold: the end of the leading silence
// (first silence_end) or the start of the trailing one (last silence_start).
TSilence SilenceDetect(const QString& ffmpeg, const QString& file, double threshold, bool leading,
                       const QString& dir) {
  const QString filter = QString("silencedetect=noise=%1:d=0.1").arg(threshold, 0, 'f', 8);
  const TRun r = Run(ffmpeg, {"-nostdin", "-threads", "1", "-i", file, "-af", filter, "-f", "null", "-"},
                     dir + "/silence.log");
  TSilence s;
  s.seconds = r.seconds;
  const QRegularExpression re(leading ? QStringLiteral("silence_end: ([0-9.]+)")
                                      : QStringLiteral("silence_start: ([0-9.]+)"));
  auto it = re.globalMatch(QString::fromLocal8Bit(r.err));
  while (it.hasNext()) {
    const double v = it.next().captured(1).toDouble();
    if (!s.ok || !leading) s.value = v;
    s.ok = true;
    if (leading) break;
  }
  return s;
}

void StartEnd(const QString& file, const QString& ffmpeg, const QString& dir) {
  QElapsedTimer timer;
  timer.start();
  const std::optional<TPointProposal> p = DetectStartEnd(file, Threshold, ThresholdEnd);
  const double ours = timer.nsecsElapsed() / 1e9;
  const TSilence head = SilenceDetect(ffmpeg, file, Threshold, true, dir);
  const TSilence tail = SilenceDetect(ffmpeg, file, ThresholdEnd, false, dir);
  const QString name = "start/end of 60 min " + QFileInfo(file).suffix().toUpper();
  Ratio(qPrintable(name), ours, head.seconds + tail.seconds, "s", "ffmpeg silencedetect x2");
  if (p && head.ok && tail.ok)
    std::printf("%-44s start %.4f s vs %.4f s (%+.1f ms), end %.4f s vs %.4f s (%+.1f ms)\n", "", p->StartSec,
                head.value, (p->StartSec - head.value) * 1000, p->EndSec, tail.value,
                (p->EndSec - tail.value) * 1000);
  else
    std::printf("%-44s no comparison (ours %s, silencedetect %s/%s)\n", "", p ? "ok" : "failed",
                head.ok ? "ok" : "none", tail.ok ? "ok" : "none");
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::tempPath() + "/bench_cuebench";
  QDir().mkpath(dir);
  const QString ffmpeg = QStandardPaths::findExecutable("ffmpeg");
  const QString soundstretch = QStandardPaths::findExecutable("soundstretch");
  if (ffmpeg.isEmpty()) {
    std::fprintf(stderr, "ffmpeg is needed\n");
    return 1;
  }
  if (!MakeFixtures(dir, ffmpeg)) {
    std::fprintf(stderr, "could not make the fixtures in %s\n", qPrintable(dir));
    return 1;
  }
  for (const char* ext : {"mp3", "flac"}) Waveform(dir + "/hour." + ext, ffmpeg, dir);
  Drawing(dir + "/hour.flac");
  for (const char* ext : {"mp3", "flac"}) StartEnd(dir + "/hour." + ext, ffmpeg, dir);
  if (!soundstretch.isEmpty())
    Bpm(dir + "/hour.wav", soundstretch, dir);
  else
    std::printf("soundstretch is not installed: no BPM figures\n");
  return 0;
}
