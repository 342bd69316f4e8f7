#pragma once
// Helpers of the sound library tests: decoding through the library and
// through FFmpeg's own command-line tool, and simple signal measures.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "SoundLib.h"

namespace airvane::sound::test {

inline bool HaveTool(const QString& name) { return !QStandardPaths::findExecutable(name).isEmpty(); }

// A child program started with an argument list (never a shell). fork and
// exec directly rather than QProcess: the thread sanitizer follows fork, but
// not the vfork-style start QProcess uses, and then reports phantom races.
class TChild {
 public:
  TChild() = default;
  TChild(const TChild&) = delete;
  TChild& operator=(const TChild&) = delete;
  ~TChild() { Stop(); }

  // extraEnv: "NAME=value" entries added to the environment; stdoutFile, when
  // given, receives standard output (capture is then ignored).
  bool Start(const QString& program, const QStringList& args, const QStringList& extraEnv = {},
             bool capture = true, const QString& stdoutFile = {}) {
    if (!stdoutFile.isEmpty()) capture = false;
    const QByteArray outName = stdoutFile.toLocal8Bit();
    std::vector<std::string> argStore{program.toStdString()};
    for (const QString& a : args) argStore.push_back(a.toStdString());
    std::vector<std::string> envStore;
    for (char** e = environ; *e; ++e) envStore.emplace_back(*e);
    for (const QString& e : extraEnv) envStore.push_back(e.toStdString());
    std::vector<char*> argv, envp;
    for (auto& a : argStore) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : envStore) envp.push_back(e.data());
    envp.push_back(nullptr);
    int fds[2] = {-1, -1};
    if (capture && pipe(fds) != 0) return false;
    FPid = fork();
    if (FPid < 0) return false;
    if (FPid == 0) {
      const int null = open("/dev/null", O_RDWR);
      const int file = outName.isEmpty() ? -1 : open(outName.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(capture ? fds[1] : file >= 0 ? file : null, 1);
      dup2(null, 2);
      if (capture) {
        close(fds[0]);
        close(fds[1]);
      }
      execvpe(argv[0], argv.data(), envp.data());
      _exit(127);
    }
    if (capture) {
      close(fds[1]);
      FOut = fds[0];
    }
    return true;
  }
  // Reads standard output to its end and waits for the exit; true when it exited with 0.
  bool Finish(QByteArray* out) {
    if (FPid <= 0) return false;
    char buf[65536];
    for (ssize_t n; FOut >= 0 && (n = read(FOut, buf, sizeof buf)) != 0;) {
      if (n < 0) {
        if (errno == EINTR) continue;
        break;
      }
      if (out) out->append(buf, qsizetype(n));
    }
    int status = 0;
    waitpid(FPid, &status, 0);
    FPid = -1;
    CloseOut();
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  void Stop() {
    if (FPid > 0) {
      kill(FPid, SIGTERM);
      int status = 0;
      for (int i = 0; i < 100 && waitpid(FPid, &status, WNOHANG) == 0; ++i) usleep(20000);
      if (waitpid(FPid, &status, WNOHANG) == 0) {
        kill(FPid, SIGKILL);
        waitpid(FPid, &status, 0);
      }
      FPid = -1;
    }
    CloseOut();
  }

 private:
  void CloseOut() {
    if (FOut >= 0) close(FOut);
    FOut = -1;
  }
  pid_t FPid = -1;
  int FOut = -1;
};

// Every sample of the file as ffmpeg's command line decodes it (float, own rate and channels).
inline bool FfmpegDecode(const QString& path, std::vector<float>& out) {
  TChild child;
  QByteArray bytes;
  if (!child.Start("ffmpeg", {"-v", "error", "-i", path, "-f", "f32le", "-"}) || !child.Finish(&bytes))
    return false;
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
