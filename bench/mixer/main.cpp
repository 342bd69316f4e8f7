// Real-time factor of the mixer: 16 channels, each with a 12-band peaking
// equaliser and a gain DSP, mixed to stereo on one thread; beside ffmpeg's
// filter graph doing the same work on the same files (16 inputs, 12 equalizer
// filters and a volume filter each, amix), single-threaded, in the same run.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <vector>

#include "SoundLib.h"

using namespace airvane::sound;

namespace {

constexpr int Channels = 16;
constexpr int Bands = 12;
constexpr float Centres[Bands] = {31, 63, 125, 250, 500, 1000, 2000, 4000, 6000, 8000, 12000, 16000};

double RunOurs(const QStringList& files, double& audioSeconds) {
  const THandle mixer = MixerStreamCreate(44100, 2, StreamDecode | MixerEndWhenEmpty);
  for (const QString& f : files) {
    const THandle h = StreamCreateFile(f, StreamDecode);
    const THandle eq = ChannelSetFx(h, TEffectType::PeakEq, 60);
    for (int b = 0; b < Bands; ++b) {
      TPeakEqParams p;
      p.band = b;
      p.centreHz = Centres[b];
      p.bandwidthOctaves = 1;
      p.gainDb = float((b % 5) - 2) * 2.5f;
      FxSetParameters(eq, p);
    }
    const float gain = 0.8f;
    ChannelSetDsp(
        h,
        [gain](float* s, int frames, int ch) {
          for (int i = 0; i < frames * ch; ++i) s[i] *= gain;
        },
        48);
    MixerAddChannel(mixer, h, MixerAutoFree);
  }
  std::vector<float> buf(2048 * 2);
  QElapsedTimer t;
  t.start();
  std::int64_t frames = 0;
  for (;;) {
    const int got = ChannelGetData(mixer, buf.data(), int(buf.size() * 4));
    if (got <= 0) break;
    frames += got / 8;
  }
  const double elapsed = t.nsecsElapsed() / 1e9;
  StreamFree(mixer);
  audioSeconds = double(frames) / 44100;
  return elapsed;
}

double RunFfmpeg(const QStringList& files) {
  QStringList args = {"-v", "error", "-filter_threads", "1", "-threads", "1"};
  for (const QString& f : files) args << "-i" << f;
  QString graph;
  for (int i = 0; i < Channels; ++i) {
    graph += QString("[%1]").arg(i);
    for (int b = 0; b < Bands; ++b)
      graph += QString("equalizer=f=%1:t=o:w=1:g=%2,").arg(Centres[b]).arg(((b % 5) - 2) * 2.5);
    graph += QString("volume=0.8[c%1];").arg(i);
  }
  for (int i = 0; i < Channels; ++i) graph += QString("[c%1]").arg(i);
  graph += QString("amix=inputs=%1:normalize=0,aformat=sample_fmts=flt").arg(Channels);
  args << "-filter_complex" << graph << "-f"
       << "null"
       << "-";
  QElapsedTimer t;
  t.start();
  QProcess p;
  p.start("ffmpeg", args);
  if (!p.waitForFinished(600000) || p.exitCode() != 0) {
    std::printf("ffmpeg failed: %s\n", p.readAllStandardError().constData());
    return -1;
  }
  return t.nsecsElapsed() / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
  const bool withPeer = !(argc > 2 && QString(argv[2]) == "--no-peer");
  QTemporaryDir dir;
  QStringList files;
  for (int i = 0; i < Channels; ++i) {
    const QString path = dir.filePath(QString("ch%1.wav").arg(i));
    QProcess gen;
    gen.start("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i",
                         QString("anoisesrc=d=%1:c=pink:a=0.1:r=44100:seed=%2").arg(seconds).arg(i + 1),
                         "-ac", "2", "-c:a", "pcm_f32le", path});
    if (!gen.waitForFinished(120000) || gen.exitCode() != 0) {
      std::printf("ffmpeg is needed to make the test files (and is the peer)\n");
      return 1;
    }
    files << path;
  }
  double ours = 1e9, peer = 1e9, audio = 0;
  for (int run = 0; run < 3; ++run) {
    ours = std::min(ours, RunOurs(files, audio));
    const double p = withPeer ? RunFfmpeg(files) : -1;
    if (p > 0) peer = std::min(peer, p);
  }
  std::printf("16 channels x (12-band EQ + gain DSP), %.0f s of audio, best of 3\n", audio);
  std::printf("ours:   %.3f s  = %.0fx realtime\n", ours, audio / ours);
  if (peer < 1e9) {
    std::printf("ffmpeg: %.3f s  = %.0fx realtime (filter graph, one thread, process start included)\n", peer,
                audio / peer);
    std::printf("ratio ours/ffmpeg realtime factor: %.2f\n", peer / ours);
  }
  return 0;
}
