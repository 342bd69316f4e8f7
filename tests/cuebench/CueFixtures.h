#pragma once
// Audio files for the track tool's tests: signals built in memory and written
// by our fixture encoder, or made by sox when it is installed.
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
inline airvane::test::TSignal SilenceToneSilence(double lead, double body, double tail, double amplitude = 0.5,
                                                 int channels = 2) {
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
