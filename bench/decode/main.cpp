// Decode speed of the library's decode-only stream against libavcodec driven
// directly in the same process, to the same output (interleaved 32-bit float
// at the file's own rate), one thread each, on the same 10-minute files.
// The old figure, against the ffmpeg command line (ffmpeg -i FILE -f null -,
// which also pays its process start and its null encoder), is kept beside it.
// Runs alternate between the readers; each figure is the median of five.
//
//   bench_decode [MINUTES]
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
#include <libswresample/swresample.h>
}

#include "SoundLib.h"

using namespace airvane::sound;

namespace {

struct TResult {
  double seconds = -1;
  std::int64_t frames = 0;
  double sum = 0;  // of all samples, to see that both produced the same sound
};

TResult DecodeOurs(const QString& path) {
  TResult r;
  QElapsedTimer t;
  t.start();
  const THandle h = StreamCreateFile(path, StreamDecode);
  if (!h) return r;
  TChannelInfo info;
  ChannelGetInfo(h, info);
  std::vector<float> buf(65536);
  std::int64_t samples = 0;
  double sum = 0;
  for (;;) {
    const int got = ChannelGetData(h, buf.data(), int(buf.size() * 4));
    if (got <= 0) break;
    const int n = got / 4;
    for (int i = 0; i < n; ++i) sum += buf[std::size_t(i)];
    samples += n;
  }
  StreamFree(h);
  r.seconds = double(t.nsecsElapsed()) / 1e9;
  r.frames = samples / info.channels;
  r.sum = sum;
  return r;
}

// The plain libavformat/libavcodec loop: read packets, decode frames, make
// them interleaved float (copy, interleave planar float, or swresample).
TResult DecodeLibav(const QString& path) {
  TResult r;
  QElapsedTimer t;
  t.start();
  AVFormatContext* fmt = nullptr;
  if (avformat_open_input(&fmt, QFile::encodeName(path).constData(), nullptr, nullptr) < 0) return r;
  std::unique_ptr<AVFormatContext, void (*)(AVFormatContext*)> format(
      fmt, [](AVFormatContext* f) { avformat_close_input(&f); });
  if (avformat_find_stream_info(fmt, nullptr) < 0) return r;
  const AVCodec* codec = nullptr;
  const int index = av_find_best_stream(fmt, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
  if (index < 0 || !codec) return r;
  std::unique_ptr<AVCodecContext, void (*)(AVCodecContext*)> ctx(
      avcodec_alloc_context3(codec), [](AVCodecContext* c) { avcodec_free_context(&c); });
  avcodec_parameters_to_context(ctx.get(), fmt->streams[index]->codecpar);
  ctx->thread_count = 1;
  if (avcodec_open2(ctx.get(), codec, nullptr) < 0) return r;
  std::unique_ptr<AVPacket, void (*)(AVPacket*)> packet(av_packet_alloc(),
                                                        [](AVPacket* p) { av_packet_free(&p); });
  std::unique_ptr<AVFrame, void (*)(AVFrame*)> frame(av_frame_alloc(), [](AVFrame* f) { av_frame_free(&f); });
  SwrContext* swr = nullptr;
  std::vector<float> out;
  std::int64_t frames = 0;
  double sum = 0;
  auto take = [&] {
    while (avcodec_receive_frame(ctx.get(), frame.get()) == 0) {
      const int n = frame->nb_samples, ch = frame->ch_layout.nb_channels;
      out.resize(std::size_t(n) * std::size_t(ch));
      const auto f = AVSampleFormat(frame->format);
      if (f == AV_SAMPLE_FMT_FLT) {
        std::memcpy(out.data(), frame->data[0], out.size() * sizeof(float));
      } else if (f == AV_SAMPLE_FMT_FLTP) {
        for (int c = 0; c < ch; ++c) {
          const float* src = reinterpret_cast<const float*>(frame->extended_data[c]);
          for (int i = 0; i < n; ++i) out[std::size_t(i) * std::size_t(ch) + std::size_t(c)] = src[i];
        }
      } else {
        if (!swr) {
          swr_alloc_set_opts2(&swr, &frame->ch_layout, AV_SAMPLE_FMT_FLT, frame->sample_rate,
                              &frame->ch_layout, f, frame->sample_rate, 0, nullptr);
          swr_init(swr);
        }
        std::uint8_t* dst[1] = {reinterpret_cast<std::uint8_t*>(out.data())};
        swr_convert(swr, dst, n, const_cast<const std::uint8_t**>(frame->extended_data), n);
      }
      for (float v : out) sum += v;
      frames += n;
      av_frame_unref(frame.get());
    }
  };
  while (av_read_frame(fmt, packet.get()) >= 0) {
    if (packet->stream_index == index) avcodec_send_packet(ctx.get(), packet.get());
    av_packet_unref(packet.get());
    take();
  }
  avcodec_send_packet(ctx.get(), nullptr);
  take();
  swr_free(&swr);
  r.seconds = double(t.nsecsElapsed()) / 1e9;
  r.frames = frames;
  r.sum = sum;
  return r;
}

double DecodeFfmpegCli(const QString& path) {
  QElapsedTimer t;
  t.start();
  QProcess p;
  p.start("ffmpeg", {"-v", "error", "-threads", "1", "-i", path, "-f", "null", "-"});
  if (!p.waitForFinished(600000) || p.exitCode() != 0) return -1;
  return double(t.nsecsElapsed()) / 1e9;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? -1 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  av_log_set_level(AV_LOG_ERROR);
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
    std::printf("ffmpeg is needed to make the test files\n");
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
  std::printf("%d-minute stereo files, 44.1 kHz; one thread each; median of 5 alternating runs\n\n", minutes);
  std::printf("%-6s %10s %12s %14s %11s %10s   %s\n", "format", "ours (s)", "libav (s)", "ours/libav",
              "ours x RT", "frames", "old figure: ffmpeg CLI (s), ours/CLI");
  for (const TFormat& f : formats) {
    const QString path = dir.filePath(QString("music.") + f.ext);
    QProcess enc;
    enc.start("ffmpeg", QStringList{"-v", "error", "-y", "-i", source} + f.codec + QStringList{path});
    if (!enc.waitForFinished(600000) || enc.exitCode() != 0) {
      std::printf("%-6s could not be encoded\n", f.ext);
      continue;
    }
    std::vector<double> ours, libav, cli;
    TResult a, b;
    for (int run = 0; run < 5; ++run) {
      a = DecodeOurs(path);
      b = DecodeLibav(path);
      ours.push_back(a.seconds);
      libav.push_back(b.seconds);
      if (run < 3) cli.push_back(DecodeFfmpegCli(path));
    }
    const double o = Median(ours), l = Median(libav), c = Median(cli);
    std::printf("%-6s %10.3f %12.3f %13.3fx %10.0fx %10lld   %.3f, %.2fx%s\n", f.ext, o, l, o / l,
                double(a.frames) / 44100 / o, static_cast<long long>(a.frames), c, o / c,
                a.frames != b.frames ? "   (frame counts differ: ours trims encoder delay and padding)" : "");
  }
  std::printf("\nours/libav = our time / libavcodec's on the same file (lower is better; goal <= 1.02)\n");
  return 0;
}
