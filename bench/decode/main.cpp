// Decode speed of the library's decode-only stream against ffmpeg's own
// command line (ffmpeg -i FILE -f null -) on the same 10-minute files, in the
// same run. Each figure is the best of three runs; ratio = our time / ffmpeg's.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <vector>

#include "SoundLib.h"

using namespace airvane::sound;

namespace {

double DecodeOurs(const QString& path, std::int64_t& frames) {
  QElapsedTimer t;
  t.start();
  const THandle h = StreamCreateFile(path, StreamDecode);
  if (!h) return -1;
  TChannelInfo info;
  ChannelGetInfo(h, info);
  std::vector<float> buf(65536);
  std::int64_t bytes = 0;
  for (;;) {
    const int got = ChannelGetData(h, buf.data(), int(buf.size() * 4));
    if (got <= 0) break;
    bytes += got;
  }
  StreamFree(h);
  frames = bytes / 4 / info.channels;
  return t.nsecsElapsed() / 1e9;
}

double DecodeFfmpeg(const QString& path) {
  QElapsedTimer t;
  t.start();
  QProcess p;
  p.start("ffmpeg", {"-v", "error", "-threads", "1", "-i", path, "-f", "null", "-"});
  if (!p.waitForFinished(600000) || p.exitCode() != 0) return -1;
  return t.nsecsElapsed() / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int minutes = argc > 1 ? std::atoi(argv[1]) : 10;
  QTemporaryDir dir;
  const QString source = dir.filePath("source.wav");
  // Music-like material: two tones with a slow vibrato over pink-ish noise.
  QProcess gen;
  gen.start("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i",
                       QString("aevalsrc=0.25*sin(2*PI*(440+5*sin(2*PI*0.5*t))*t)+0.1*sin(2*PI*1760*t)|"
                               "0.25*sin(2*PI*660*t)+0.1*sin(2*PI*2640*t):d=%1:s=44100")
                           .arg(minutes * 60),
                       "-f", "lavfi", "-i", QString("anoisesrc=d=%1:c=pink:a=0.08:r=44100").arg(minutes * 60),
                       "-filter_complex",
                       "[1]aformat=channel_layouts=stereo[n];[0][n]amix=inputs=2:normalize=0", source});
  if (!gen.waitForFinished(600000) || gen.exitCode() != 0) {
    std::printf("ffmpeg is needed to make the test files (and is the peer)\n");
    return 1;
  }
  struct TFormat {
    const char* ext;
    QStringList codec;
  };
  const TFormat formats[] = {{"mp3", {"-c:a", "libmp3lame", "-b:a", "192k"}},
                             {"flac", {"-c:a", "flac"}},
                             {"ogg", {"-c:a", "libvorbis", "-q:a", "5"}},
                             {"wma", {"-c:a", "wmav2", "-b:a", "192k"}},
                             {"m4a", {"-c:a", "aac", "-b:a", "192k"}}};
  std::printf("%-6s %12s %12s %10s %10s\n", "format", "ours (s)", "ffmpeg (s)", "ratio", "ours x RT");
  for (const TFormat& f : formats) {
    const QString path = dir.filePath(QString("music.") + f.ext);
    QProcess enc;
    enc.start("ffmpeg", QStringList{"-v", "error", "-y", "-i", source} + f.codec + QStringList{path});
    if (!enc.waitForFinished(600000) || enc.exitCode() != 0) {
      std::printf("%-6s could not be encoded\n", f.ext);
      continue;
    }
    double ours = 1e9, peer = 1e9;
    std::int64_t frames = 0;
    for (int run = 0; run < 3; ++run) {
      const double a = DecodeOurs(path, frames);
      const double b = DecodeFfmpeg(path);
      if (a > 0) ours = std::min(ours, a);
      if (b > 0) peer = std::min(peer, b);
    }
    std::printf("%-6s %12.3f %12.3f %10.2f %9.0fx\n", f.ext, ours, peer, ours / peer,
                double(frames) / 44100 / ours);
  }
  std::printf("ratio = our decode time / ffmpeg's (lower is better; ffmpeg's includes its process start)\n");
  return 0;
}
