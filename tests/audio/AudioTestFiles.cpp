#include "AudioTestFiles.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <cmath>

namespace audiotest {

using airvane::test::Append;
using airvane::test::MakeSilence;
using airvane::test::MakeTone;
using airvane::test::TSignal;

TSignal PaddedTone(int sampleRate, int channels, double lead, double tone, double tail) {
  TSignal s = MakeSilence(lead, sampleRate, channels);
  Append(s, MakeTone(tone, 440, 0.5, sampleRate, channels));
  Append(s, MakeSilence(tail, sampleRate, channels));
  return s;
}

TSignal Square(double seconds, int sampleRate, int channels) {
  TSignal s = MakeSilence(seconds, sampleRate, channels);
  for (size_t i = 0; i < s.samples.size(); ++i) s.samples[i] = (i / size_t(channels) / 50) % 2 ? -0.5f : 0.5f;
  return s;
}

TSignal RisingFade(double peak, double riseSeconds, int sampleRate) {
  TSignal s = MakeSilence(0.5, sampleRate, 2);
  const auto frames = size_t(riseSeconds * sampleRate);
  for (size_t i = 0; i < frames; ++i) {
    const auto v = float(2 * peak * double(i) / double(frames));
    s.samples.push_back(v);
    s.samples.push_back(v);
  }
  Append(s, MakeTone(2, 440, 0.5, sampleRate, 2));
  Append(s, MakeSilence(1, sampleRate, 2));
  return s;
}

QString Write(const QTemporaryDir& dir, const QString& name, const TSignal& signal) {
  const QString path = dir.filePath(name);
  QString error;
  EXPECT_TRUE(airvane::test::EncodeAudio(path, signal, &error)) << error.toStdString();
  return path;
}

namespace {

struct TRun {
  bool ok = false;
  QList<double> starts, ends;
};

TRun Detect(const QString& ffmpeg, const QString& file, double threshold) {
  TRun run;
  QProcess p;
  p.start(ffmpeg,
          {"-hide_banner", "-nostats", "-i", file, "-af",
           QString("silencedetect=noise=%1:duration=0.05").arg(threshold, 0, 'g', 12), "-f", "null", "-"});
  if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) return run;
  const QString log = QString::fromUtf8(p.readAllStandardError());
  static const QRegularExpression start("silence_start: (-?[0-9.e+-]+)");
  static const QRegularExpression end("silence_end: (-?[0-9.e+-]+)");
  for (auto it = start.globalMatch(log); it.hasNext();) run.starts.append(it.next().captured(1).toDouble());
  for (auto it = end.globalMatch(log); it.hasNext();) run.ends.append(it.next().captured(1).toDouble());
  run.ok = true;
  return run;
}

}  // namespace

std::optional<TDetected> SilenceDetect(const QString& file, double threshold, double thresholdEnd,
                                       double durationSec) {
  const QString ffmpeg = QStandardPaths::findExecutable("ffmpeg");
  if (ffmpeg.isEmpty()) return std::nullopt;
  const TRun head = Detect(ffmpeg, file, threshold);
  const TRun tail = Detect(ffmpeg, file, thresholdEnd);
  if (!head.ok || !tail.ok) return std::nullopt;
  TDetected d;
  if (!head.starts.isEmpty() && std::fabs(head.starts.first()) < 0.001)
    d.leadSec = head.ends.isEmpty() ? durationSec : head.ends.first();
  // A silence still running at the end has no end line, or one at the very end.
  if (!tail.starts.isEmpty()) {
    const double lastStart = tail.starts.last();
    const bool open = tail.ends.size() < tail.starts.size() || tail.ends.last() >= durationSec - 0.001;
    if (open) d.tailSec = durationSec - lastStart;
  }
  return d;
}

}  // namespace audiotest
