// bench_video [--seconds S] [--decode-only]: the video player beside ffmpeg on this machine.
//
//  1. Decoding and scaling a 1080p H.264 file to 1280 x 720, one thread and the
//     codec's frame threads, against `ffmpeg -threads 1 -i FILE -vf scale=1280:720 -f null -`.
//  2. The first picture after Play through the playback channel, against
//     ffmpeg decoding the first frame of the same file (a process start included).
//  3. The A/V offset: a generated file with a white frame and a click at every
//     whole second played through the channel into a private PulseAudio null
//     sink, recorded from its monitor with parec; each click's arrival against
//     the moment the window was given its flash frame (S seconds, default 60).
//     Positive = the picture comes after the sound.
//
// Run under xvfb-run for a real window (offscreen otherwise). Prints one line per figure.
#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

#include "AudioEngine.h"
#include "PulseSink.h"
#include "VideoPicture.h"
#include "com_settings.h"
#include "frm_VideoWindow.h"

namespace snd = airvane::sound;

namespace {

double Now() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

bool Ffmpeg(const QStringList& args, double* seconds = nullptr) {
  QProcess p;
  const double start = Now();
  p.start("ffmpeg", QStringList{"-v", "error", "-y"} + args);
  const bool ok = p.waitForFinished(600000) && p.exitCode() == 0;
  if (seconds) *seconds = Now() - start;
  if (!ok) std::fprintf(stderr, "ffmpeg failed: %s\n", p.readAllStandardError().constData());
  return ok;
}

// Demux and decode + scale every frame to 1280 x 720; seconds of wall time.
double DecodeAndScale(const QString& path, int threads, int& frames) {
  AVFormatContext* fmt = nullptr;
  if (avformat_open_input(&fmt, path.toUtf8().constData(), nullptr, nullptr) < 0) return -1;
  avformat_find_stream_info(fmt, nullptr);
  const int index = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  TPictureDecoder decoder;
  decoder.Open(fmt->streams[index], threads);
  decoder.SetTarget(QSize(1280, 720));
  AVPacket* pkt = av_packet_alloc();
  frames = 0;
  const double start = Now();
  auto sink = [&](QImage, int64_t) {
    ++frames;
    return true;
  };
  while (av_read_frame(fmt, pkt) >= 0) {
    if (pkt->stream_index == index) decoder.Decode(pkt, sink);
    av_packet_unref(pkt);
  }
  decoder.Decode(nullptr, sink);
  const double took = Now() - start;
  av_packet_free(&pkt);
  avformat_close_input(&fmt);
  return took;
}

// The video window that notes when each picture was handed to it and how bright it is.
class TTimedWindow : public TVideoWindowFrm {
 public:
  struct TShown {
    double at;
    int64_t pts;
    int brightness;
  };
  std::vector<TShown> shown;
  void ShowPicture(const QImage& picture, int64_t ptsMs) override {
    const QRgb c = picture.pixel(picture.width() / 2, picture.height() / 2);
    shown.push_back({Now(), ptsMs, qGray(c)});
    TVideoWindowFrm::ShowPicture(picture, ptsMs);
  }
};

// The channel's video player over a window of the bench's own.
class TBenchPlayer : public TVideoPlayer {
 public:
  explicit TBenchPlayer(TTimedWindow* w) : FWindow(w) {}
  ~TBenchPlayer() override { Close(); }
  int Open(const QString& file, uint32_t flags) override {
    FHandle = VideoOpen(file, flags, FWindow, 0);
    return FHandle ? 0 : VideoLastError();
  }
  snd::THandle AudioChannel() const override { return VideoGetAudioChannel(FHandle); }
  int64_t LengthMs() override { return VideoGetLength(FHandle); }
  int64_t PositionMs() override { return VideoGetPosition(FHandle); }
  void SetPositionMs(int64_t ms) override { VideoSetPosition(FHandle, ms); }
  bool Play() override { return VideoPlay(FHandle); }
  bool Pause() override { return VideoPause(FHandle); }
  void Close() override {
    if (FHandle) VideoClose(FHandle);
    FHandle = 0;
  }
  void ShowWindow(const TVideoWindowRequest&) override { FWindow->show(); }

 private:
  TTimedWindow* FWindow;
  uint32_t FHandle = 0;
};

void RunEvents(double seconds) {
  const double end = Now() + seconds;
  while (Now() < end) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
    QThread::msleep(1);
  }
}

double Median(std::vector<double> v) {
  if (v.empty()) return NAN;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  av_log_set_level(AV_LOG_QUIET);
  int seconds = 60;
  bool decodeOnly = false;
  for (int i = 1; i < argc; ++i) {
    if (QString(argv[i]) == "--seconds" && i + 1 < argc) seconds = std::max(5, atoi(argv[i + 1]));
    if (QString(argv[i]) == "--decode-only") decodeOnly = true;
  }
  QTemporaryDir dir;

  // 1. Decode and scale.
  const QString hd = dir.filePath("hd.mp4");
  if (!Ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=1920x1080:r=25:d=20", "-f", "lavfi", "-i", "sine=d=20", "-c:v",
               "libx264", "-preset", "medium", "-pix_fmt", "yuv420p", "-c:a", "aac", hd}))
    return 1;
  double peer = 1e9;
  for (int run = 0; run < 3; ++run) {
    double took = 0;
    Ffmpeg({"-threads", "1", "-i", hd, "-vf", "scale=1280:720", "-f", "null", "-"}, &took);
    peer = std::min(peer, took);
  }
  int frames = 0;
  double one = 1e9, many = 1e9;
  for (int run = 0; run < 3; ++run) {
    one = std::min(one, DecodeAndScale(hd, 1, frames));
    many = std::min(many, DecodeAndScale(hd, 0, frames));
  }
  std::printf("decode+scale 1080p H.264 -> 1280x720 (%d frames), one thread: %.2f s, ffmpeg -threads 1: %.2f s, ratio %.2f\n",
              frames, one, peer, one / peer);
  std::printf("decode+scale with the codec's frame threads (as the player runs): %.2f s, ratio %.2f against ffmpeg -threads 1\n",
              many, many / peer);

  if (decodeOnly) return 0;

  // 2 and 3 through the channel on a private PulseAudio sink.
  airvane::sound::test::TPulseSink sink;
  const QString why = sink.Start();
  if (!why.isEmpty()) {
    std::printf("no sound server (%s): first picture and A/V offset not measured\n", qPrintable(why));
    return 0;
  }
  const QString flash = dir.filePath("flash.mp4");
  const QString dur = QString::number(seconds + 1);
  if (!Ffmpeg({"-f", "lavfi", "-i",
               "color=c=black:s=1280x720:r=25:d=" + dur + ",drawbox=c=white:t=fill:enable='lt(mod(t\\,1)\\,0.02)'",
               "-f", "lavfi", "-i",
               "aevalsrc='if(lt(mod(t\\,1)\\,0.01)\\,0.8*sin(2*PI*1000*t)\\,0)':s=48000:c=stereo:d=" + dur,
               "-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "192k", flash}))
    return 1;

  TAudioInit::AudioInit(nullptr);
  SysIni->SetMixerFreq(48000);
  TAudioInit::InitDevice(1, 0);
  if (snd::GetDevice() != 1) {
    std::printf("the PulseAudio device did not open\n");
    return 1;
  }
  TAudioInit::InitMixerChannel(0, true);
  TTimedWindow window;
  window.show();
  TVideoSupport support;
  support.create = [&window] { return std::make_unique<TBenchPlayer>(&window); };
  RegisterVideoPlayer(support);

  // First picture: open and play, until the window gets the picture of the start.
  std::vector<double> firsts;
  std::vector<double> ffFirsts;
  for (int run = 0; run < 5; ++run) {
    TAudioEngine engine(nullptr);
    engine.UseMixer = true;
    window.shown.clear();
    const double start = Now();
    engine.CreateChannel(hd, nullptr);
    engine.Play();
    while (window.shown.empty() && Now() - start < 5) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    if (!window.shown.empty()) firsts.push_back((window.shown.front().at - start) * 1000);
    engine.Stop();
    double took = 0;
    Ffmpeg({"-i", hd, "-frames:v", "1", "-f", "null", "-"}, &took);
    ffFirsts.push_back(took * 1000);
  }
  std::printf("first picture after CreateChannel+Play (1080p): median %.0f ms; ffmpeg's first frame (process): %.0f ms, ratio %.2f\n",
              Median(firsts), Median(ffFirsts), Median(firsts) / Median(ffFirsts));

  // A/V offset: record while it plays; each block of the recording is dated by
  // its arrival, the earliest arrival fixing when the sink played frame 0.
  const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
  FILE* rec = popen("parec -d nullsink.monitor --raw --format=float32le --rate=48000 --channels=2 --latency-msec=5",
                    "r");
  if (!rec) return 1;
  std::atomic<bool> stop{false};
  std::vector<float> recorded;
  double recordStart = 1e18;
  std::thread reader([&] {
    std::vector<float> block(480);
    size_t total = 0;
    while (!stop) {
      const size_t got = fread(block.data(), sizeof(float), block.size(), rec);
      if (got == 0) break;
      const double at = Now();
      total += got;
      recorded.insert(recorded.end(), block.begin(), block.begin() + long(got));
      recordStart = std::min(recordStart, at - double(total / 2) / 48000.0);
    }
  });
  RunEvents(0.5);
  TAudioEngine engine(nullptr);
  engine.UseMixer = true;
  window.shown.clear();
  engine.CreateChannel(flash, nullptr);
  engine.Play();
  RunEvents(seconds + 0.5);
  const int dropped = VideoPlayerOf(1) ? VideoPlayerOf(1)->Stats().dropped : -1;
  engine.Stop();
  RunEvents(0.3);
  stop = true;
  pclose(rec);
  reader.join();

  // Click onsets in the recording and flash presentations, in steady seconds.
  std::vector<double> clicks;
  for (size_t i = 0; i + 1 < recorded.size() / 2; ++i) {
    if (std::fabs(recorded[i * 2]) > 0.2) {
      clicks.push_back(recordStart + double(i) / 48000.0);
      i += 48000 / 2;  // the next click is a second later
    }
  }
  std::vector<double> flashes;
  for (size_t i = 0; i < window.shown.size(); ++i)
    if (window.shown[i].brightness > 128 && (i == 0 || window.shown[i - 1].brightness <= 128))
      flashes.push_back(window.shown[i].at);
  std::vector<double> offsets;
  for (const double f : flashes) {
    double best = 1e9;
    for (const double c : clicks)
      if (std::fabs(f - c) < std::fabs(best)) best = f - c;
    if (std::fabs(best) < 0.5) offsets.push_back(best * 1000);
  }
  if (offsets.empty()) {
    std::printf("A/V offset: no flash matched a click (%zu flashes, %zu clicks)\n", flashes.size(), clicks.size());
    return 1;
  }
  const auto [lo, hi] = std::minmax_element(offsets.begin(), offsets.end());
  std::printf("A/V offset over %zu flashes (%d s): median %+.1f ms, min %+.1f, max %+.1f (goal -125..+45 ms; "
              "the file's own offset is 0); pictures presented %zu, dropped %d\n",
              offsets.size(), seconds, Median(offsets), *lo, *hi, window.shown.size(), dropped);
  (void)runtime;
  snd::StreamFree(MainMixer);
  TAudioInit::UnloadBass();
  return 0;
}
