#pragma once
// Audio files for the track tool's tests: signals built in memory and written
// by our fixture encoder, or made by sox when it is installed.
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>

#include "MediaFixtures.h"

namespace cuetest {

inline bool HaveTool(const QString& name) { return !QStandardPaths::findExecutable(name).isEmpty(); }

// Runs a tool to its end; true when it exited with 0.
inline bool RunTool(const QString& program, const QStringList& arguments, int timeoutMs = 60000) {
  QProcess p;
  p.start(program, arguments);
  if (!p.waitForStarted(10000) || !p.waitForFinished(timeoutMs)) return false;
  return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// lead seconds of digital silence, a tone of body seconds, tail seconds of silence.
inline airvane::test::TSignal SilenceToneSilence(double lead, double body, double tail,
                                                 double amplitude = 0.5, int channels = 2) {
  using namespace airvane::test;
  TSignal s = MakeSilence(lead, 44100, channels);
  Append(s, MakeTone(body, 440.0, amplitude, 44100, channels));
  Append(s, MakeSilence(tail, 44100, channels));
  return s;
}

// A click track: a short decaying burst on every beat.
inline airvane::test::TSignal ClickTrack(double seconds, double bpm, int sampleRate = 44100) {
  airvane::test::TSignal s;
  s.sampleRate = sampleRate;
  s.channels = 2;
  const auto frames = std::size_t(seconds * sampleRate);
  s.samples.assign(frames * 2, 0.0f);
  const double beat = 60.0 / bpm * sampleRate;
  for (double b = 0; b < double(frames); b += beat) {
    for (int i = 0; i < 2000 && std::size_t(b) + i < frames; ++i) {
      const float v = float(0.8 * std::exp(-i / 300.0) * ((i / 20) % 2 ? 1 : -1));
      s.samples[(std::size_t(b) + i) * 2] = v;
      s.samples[(std::size_t(b) + i) * 2 + 1] = v;
    }
  }
  return s;
}

}  // namespace cuetest

namespace cuetest {

inline bool HaveMutagen() {
  static const bool have =
      QFile::exists("/usr/bin/python3") && RunTool("/usr/bin/python3", {"-c", "import mutagen"});
  return have;
}

// Sets APEv2 items of a file with mutagen's writer: "Key=Value" pairs.
inline bool MutagenSetApe(const QString& path, const QStringList& items) {
  const char* script =
      "import sys\n"
      "from mutagen.apev2 import APEv2, APENoHeaderError\n"
      "try:\n  t = APEv2(sys.argv[1])\nexcept APENoHeaderError:\n  t = APEv2()\n"
      "for kv in sys.argv[2:]:\n  k, v = kv.split('=', 1)\n  t[k] = v\n"
      "t.save(sys.argv[1])\n";
  return RunTool("/usr/bin/python3", QStringList{"-c", script, path} + items);
}

// The APEv2 items of a file as mutagen reads them: "Key=Value" lines, sorted by key.
inline QStringList MutagenApeItems(const QString& path) {
  const char* script =
      "import sys\n"
      "from mutagen.apev2 import APEv2, APENoHeaderError\n"
      "try:\n  t = APEv2(sys.argv[1])\nexcept APENoHeaderError:\n  sys.exit(0)\n"
      "for k in sorted(t.keys()):\n  sys.stdout.write(k + '=' + str(t[k]) + '\\n')\n";
  QProcess p;
  p.start("/usr/bin/python3", {"-c", script, path});
  p.waitForFinished(30000);
  return QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

inline QByteArray FileBytes(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace cuetest
