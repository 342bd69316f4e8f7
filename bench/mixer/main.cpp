// Real-time factors of the mixer, each beside ffmpeg doing the same work on
// the same files in the same run (its filter graph, one thread, process start
// included):
//  1. 16 channels, each with a 12-band peaking equaliser and a gain DSP, mixed
//     to stereo on one thread; every band at a non-zero gain, so all 16 x 12
//     filters work (like for like with ffmpeg's graph, which runs every filter);
//  2. the same with two bands of each channel at 0 dB, as this benchmark
//     printed before (a band at 0 dB costs nothing here, so it flatters us);
//  3. the rate converter: 16 channels at 44.1 kHz into a 48 kHz mixer, the
//     cost per channel beside the same mix without conversion, and ffmpeg's
//     soxr resampler at the same precision;
//  4. 64 channels with every effect (12-band equaliser, compressor, reverb,
//     echo, second echo, gain DSP).
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <functional>
#include <vector>

#include "SoundLib.h"

using namespace airvane::sound;

namespace {

constexpr int Channels = 16;
constexpr int Bands = 12;
constexpr float Centres[Bands] = {31, 63, 125, 250, 500, 1000, 2000, 4000, 6000, 8000, 12000, 16000};

// Every band boosted or cut, none at 0 dB.
float GainAllBands(int b) { return float((b % 4) + 1) * 1.5f * (b % 2 ? -1.0f : 1.0f); }
// The earlier setting: bands 2 and 7 at 0 dB.
float GainOld(int b) { return float((b % 5) - 2) * 2.5f; }

struct TChannelSetup {
  std::function<float(int)> eqGain;  // empty: no equaliser
  bool allEffects = false;
};

void AddEffects(THandle h, const TChannelSetup& setup) {
  if (setup.eqGain) {
    const THandle eq = ChannelSetFx(h, TEffectType::PeakEq, 60);
    for (int b = 0; b < Bands; ++b) {
      TPeakEqParams p;
      p.band = b;
      p.centreHz = Centres[b];
      p.bandwidthOctaves = 1;
      p.gainDb = setup.eqGain(b);
      FxSetParameters(eq, p);
    }
    const float gain = 0.8f;
    ChannelSetDsp(
        h,
        [gain](float* s, int frames, int ch) {
          for (int i = 0; i < frames * ch; ++i) s[i] *= gain;
        },
        48);
  }
  if (setup.allEffects) {
    FxSetParameters(ChannelSetFx(h, TEffectType::Compressor, 100), TCompressorParams{});
    FxSetParameters(ChannelSetFx(h, TEffectType::Reverb, 49), TReverbParams{});
    FxSetParameters(ChannelSetFx(h, TEffectType::Echo, 49), TEchoParams{});
    FxSetParameters(ChannelSetFx(h, TEffectType::Echo2, 49), TEcho2Params{});
  }
}

// Seconds to mix the files (each opened `copies` times) to the end, on this thread.
double RunOurs(const QStringList& files, int copies, int mixerRate, const TChannelSetup& setup,
               double& audioSeconds) {
  const THandle mixer = MixerStreamCreate(mixerRate, 2, StreamDecode | MixerEndWhenEmpty);
  for (int c = 0; c < copies; ++c)
    for (const QString& f : files) {
      const THandle h = StreamCreateFile(f, StreamDecode);
      AddEffects(h, setup);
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
  audioSeconds = double(frames) / mixerRate;
  return elapsed;
}

double RunFfmpeg(const QStringList& args) {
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

QStringList MixGraph(const QStringList& files, int copies, const std::function<float(int)>& eqGain,
                     bool allEffects) {
  QStringList args = {"-v", "error", "-filter_threads", "1", "-threads", "1"};
  for (int c = 0; c < copies; ++c)
    for (const QString& f : files) args << "-i" << f;
  const int inputs = copies * int(files.size());
  QString graph;
  for (int i = 0; i < inputs; ++i) {
    graph += QString("[%1]").arg(i);
    for (int b = 0; b < Bands; ++b)
      graph += QString("equalizer=f=%1:t=o:w=1:g=%2,").arg(Centres[b]).arg(eqGain(b));
    if (allEffects) graph += "acompressor,aecho=0.8:0.9:500:0.5,aecho=1:0.5:500:0.5,";
    graph += QString("volume=0.8[c%1];").arg(i);
  }
  for (int i = 0; i < inputs; ++i) graph += QString("[c%1]").arg(i);
  graph += QString("amix=inputs=%1:normalize=0,aformat=sample_fmts=flt").arg(inputs);
  args << "-filter_complex" << graph << "-f"
       << "null"
       << "-";
  return args;
}

struct TRow {
  double ours = 1e9, peer = 1e9, audio = 0;
};

TRow Measure(const std::function<double(double&)>& ours, const QStringList& peerArgs, bool withPeer,
             int runs) {
  TRow row;
  for (int run = 0; run < runs; ++run) {
    row.ours = std::min(row.ours, ours(row.audio));
    const double p = withPeer && !peerArgs.isEmpty() ? RunFfmpeg(peerArgs) : -1;
    if (p > 0) row.peer = std::min(row.peer, p);
  }
  return row;
}

void Print(const char* title, const TRow& row, double channels) {
  std::printf("%s\n", title);
  std::printf("  ours:   %.3f s = %.1fx realtime\n", row.ours, row.audio / row.ours);
  if (row.peer < 1e9) {
    std::printf("  ffmpeg: %.3f s = %.0fx realtime\n", row.peer, row.audio / row.peer);
    std::printf("  ratio ours/ffmpeg realtime factor: %.2f\n", row.peer / row.ours);
  }
  if (channels > 0)
    std::printf("  per channel: %.0fx realtime of one core\n", row.audio / row.ours * channels);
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
  std::printf("%d s of audio per channel, best of 3, one mixing thread unless said\n\n", seconds);
  SetConfig(TConfig::UpdateThreads, 1);

  TChannelSetup all{GainAllBands, false};
  Print("16 channels x (12-band EQ, every band working, + gain DSP) at 44.1 kHz",
        Measure([&](double& a) { return RunOurs(files, 1, 44100, all, a); },
                MixGraph(files, 1, GainAllBands, false), withPeer, 3),
        0);
  TChannelSetup old{GainOld, false};
  Print("16 channels x (12-band EQ with 2 bands at 0 dB, + gain DSP): the figure printed before",
        Measure([&](double& a) { return RunOurs(files, 1, 44100, old, a); },
                MixGraph(files, 1, GainOld, false), withPeer, 3),
        0);

  // The rate converter: the same plain mix at 48 kHz (converted) and at 44.1 kHz (not).
  TChannelSetup plain{};
  double audio = 0;
  double same = 1e9, converted = 1e9;
  for (int run = 0; run < 3; ++run) {
    same = std::min(same, RunOurs(files, 1, 44100, plain, audio));
    converted = std::min(converted, RunOurs(files, 1, 48000, plain, audio));
  }
  const double perChannel = (converted - same) / Channels / audio;  // seconds of work per second of audio
  std::printf("rate converter 44.1 -> 48 kHz (soxr, very high precision), 16 channels\n");
  std::printf(
      "  mix without conversion %.3f s, with %.3f s: %.2f ms per channel and second, %.0fx realtime "
      "per channel\n",
      same, converted, perChannel * 1000, 1 / perChannel);
  if (withPeer) {
    double peer = 1e9;
    for (int run = 0; run < 3; ++run) {
      const double p = RunFfmpeg({"-v", "error", "-threads", "1", "-i", files[0], "-af",
                                  "aresample=48000:resampler=soxr:precision=28", "-f", "null", "-"});
      if (p > 0) peer = std::min(peer, p);
    }
    const double peerPerChannel = peer / audio;  // decode and process start included
    std::printf(
        "  ffmpeg aresample soxr precision 28, one channel (decode and start included): %.2f ms per "
        "second, %.0fx realtime\n",
        peerPerChannel * 1000, 1 / peerPerChannel);
    std::printf("  ratio ours/ffmpeg realtime factor: %.2f\n", peerPerChannel / perChannel);
  }
  std::printf("\n");

  TChannelSetup every{GainAllBands, true};
  for (const int threads : {1, 2, 4}) {
    SetConfig(TConfig::UpdateThreads, threads);
    const QByteArray title = QString(
                                 "64 channels x every effect (12-band EQ, compressor, reverb, echo, second "
                                 "echo, gain DSP) at 44.1 kHz, mixed on %1 thread(s)")
                                 .arg(threads)
                                 .toUtf8();
    Print(title.constData(),
          Measure([&](double& a) { return RunOurs(files, 4, 44100, every, a); },
                  threads == 1 ? MixGraph(files, 4, GainAllBands, true) : QStringList{}, withPeer, 1),
          threads == 1 ? 64 : 0);
  }
  SetConfig(TConfig::UpdateThreads, 1);
  return 0;
}
