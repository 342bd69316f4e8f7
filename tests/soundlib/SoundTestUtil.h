#pragma once
// Helpers of the sound library tests: decoding through the library and
// through FFmpeg's own command-line tool, and simple signal measures.
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <cmath>
#include <cstring>
#include <vector>

#include "SoundLib.h"

namespace airvane::sound::test {

inline bool HaveTool(const QString& name) { return !QStandardPaths::findExecutable(name).isEmpty(); }

// Every sample of the file as ffmpeg's command line decodes it (float, own rate and channels).
inline bool FfmpegDecode(const QString& path, std::vector<float>& out) {
  QProcess p;
  p.start("ffmpeg", {"-v", "error", "-i", path, "-f", "f32le", "-"});
  if (!p.waitForFinished(60000) || p.exitCode() != 0) return false;
  const QByteArray bytes = p.readAllStandardOutput();
  out.resize(std::size_t(bytes.size()) / 4);
  std::memcpy(out.data(), bytes.constData(), out.size() * 4);
  return true;
}

// Pulls every sample of a decode-only channel.
inline std::vector<float> PullAll(THandle h, int blockBytes = 16384) {
  std::vector<float> all, block(std::size_t(blockBytes) / 4);
  for (;;) {
    const int got = ChannelGetData(h, block.data(), blockBytes);
    if (got <= 0) break;
    all.insert(all.end(), block.begin(), block.begin() + got / 4);
  }
  return all;
}

inline double Rms(const float* s, std::size_t n, int stride = 1, int offset = 0) {
  double sum = 0;
  std::size_t count = 0;
  for (std::size_t i = std::size_t(offset); i < n; i += std::size_t(stride)) {
    sum += double(s[i]) * s[i];
    ++count;
  }
  return count ? std::sqrt(sum / double(count)) : 0;
}

inline std::vector<float> Tone(int frames, int channels, double freq, double amp, int rate) {
  std::vector<float> v(std::size_t(frames) * channels);
  for (int i = 0; i < frames; ++i)
    for (int c = 0; c < channels; ++c)
      v[std::size_t(i) * channels + c] = float(amp * std::sin(2 * M_PI * freq * i / rate));
  return v;
}

// Opens the no-sound device for the test's duration.
class TNullDevice {
 public:
  explicit TNullDevice(int rate = 44100, std::uint32_t flags = 0) {
    FOpened = Init(0, rate, flags);
    SetDevice(0);
  }
  ~TNullDevice() {
    NullUseManualClock(false);
    if (FOpened) {
      SetDevice(0);
      Free();
    }
  }
  TNullDevice(const TNullDevice&) = delete;
  TNullDevice& operator=(const TNullDevice&) = delete;
  bool Opened() const { return FOpened; }

 private:
  bool FOpened = false;
};

}  // namespace airvane::sound::test
