#include "VideoPlayer.h"

#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include "Decoder.h"
#include "VideoPicture.h"

namespace snd = airvane::sound;

QSize FitPictureSize(QSize area, QSize frame, int sarNum, int sarDen) {
  if (area.width() <= 0 || area.height() <= 0 || frame.width() <= 0 || frame.height() <= 0) return {};
  const double sar = sarNum > 0 && sarDen > 0 ? double(sarNum) / sarDen : 1.0;
  const double aspect = frame.width() * sar / frame.height();
  int w = area.width();
  int h = int(w / aspect + 0.5);
  if (h > area.height()) {
    h = area.height();
    w = int(h * aspect + 0.5);
  }
  return {std::max(w, 1), std::max(h, 1)};
}

namespace {

using snd::detail::TCodecCloser;
using snd::detail::TFormatCloser;
using snd::detail::TFrameCloser;
using snd::detail::TPacketCloser;
using snd::detail::TSwrCloser;
using TPacketPtr = std::unique_ptr<AVPacket, TPacketCloser>;
using TFramePtr = std::unique_ptr<AVFrame, TFrameCloser>;

QString AvErrorText(int rc) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(rc, text, sizeof text);
  return QString::fromUtf8(text);
}

// Sound decoded ahead of what the mixer took, at most.
constexpr double AudioAheadSec = 1.0;
// Pictures decoded and scaled ahead of the clock.
constexpr size_t PictureQueue = 8;
// Packets waiting for the picture decoder, at most.
constexpr size_t PacketQueue = 256;

struct TPicture {
  QImage image;
  int64_t ptsMs = 0;
};

}  // namespace

struct TV2Stream::TImpl {
  std::unique_ptr<AVFormatContext, TFormatCloser> fmt;
  std::unique_ptr<AVCodecContext, TCodecCloser> audioCodec;
  std::unique_ptr<SwrContext, TSwrCloser> swr;
  TPictureDecoder picture;
  int videoIndex = -1, audioIndex = -1;
  AVRational videoTb{1, 1}, audioTb{1, 1};
  int rate = 0, channels = 0;
  snd::THandle chan = 0;
  QString fileName;
  int64_t lengthMs = -2;  // -2 = not yet worked out

  std::mutex mutex;
  std::condition_variable cv;  // the threads wait for room, data or a request
  std::deque<TPacketPtr> packets;
  bool packetsEnd = false;  // the demuxer reached the end for this generation
  std::deque<TPicture> pictures;
  uint64_t generation = 0;  // bumps on every seek
  bool seekPending = false;
  int64_t seekMs = 0;
  int64_t audioBaseMs = 0;      // file time of the push stream's frame 0
  int64_t lastClockMs = 0;
  int64_t audioSkipToMs = 0;    // sound before this is dropped (after a seek)
  int64_t pushedFrames = 0;     // into the push stream since its frame 0
  bool showNext = true;         // present the next picture whatever the clock
  QSize area;                   // the window's picture area
  bool quit = false;
  std::thread reader, decoder;

  bool playing = false;
  QElapsedTimer wall;   // the clock without sound
  int64_t wallBaseMs = 0;
  std::unique_ptr<QTimer> presenter;
  QImage current;
  int64_t currentPts = -1;
  TVideoStats stats;

  int64_t ClockMs();
  void ReaderMain();
  void DecoderMain();
  void PushAudio(const AVFrame* frame, uint64_t gen, std::vector<float>& buf);
  void Present(TVideoSink* sink);
  void StopThreads();
};

int64_t TV2Stream::TImpl::ClockMs() {
  if (!chan) {
    const int64_t base = wallBaseMs;
    return playing ? base + wall.elapsed() : base;
  }
  const int64_t heard = snd::ChannelGetHeardPosition(chan);
  std::lock_guard lock(mutex);
  // The mixer frees the sound once it has ended: the clock stays where it was.
  if (heard < 0 || rate <= 0) return lastClockMs;
  lastClockMs = audioBaseMs + heard / (4 * channels) * 1000 / rate;
  return lastClockMs;
}

void TV2Stream::TImpl::PushAudio(const AVFrame* frame, uint64_t gen, std::vector<float>& buf) {
  const int maxOut = swr_get_out_samples(swr.get(), frame->nb_samples);
  if (maxOut <= 0) return;
  buf.resize(size_t(maxOut) * size_t(channels));
  auto* out = reinterpret_cast<uint8_t*>(buf.data());
  const int got = swr_convert(swr.get(), &out, maxOut, const_cast<const uint8_t**>(frame->extended_data),
                              frame->nb_samples);
  if (got <= 0) return;
  int64_t ptsMs = frame->best_effort_timestamp != AV_NOPTS_VALUE
                      ? av_rescale_q(frame->best_effort_timestamp, audioTb, AVRational{1, 1000})
                      : -1;
  int first = 0;
  std::unique_lock lock(mutex);
  if (gen != generation || seekPending) return;
  if (pushedFrames == 0) {
    // After a seek the decoder starts before the target: the sound begins at it.
    if (ptsMs >= 0 && ptsMs < audioSkipToMs) {
      first = int(std::min<int64_t>(got, (audioSkipToMs - ptsMs) * rate / 1000));
      ptsMs += int64_t(first) * 1000 / rate;
    }
    if (first >= got) return;
    if (ptsMs >= 0) audioBaseMs = ptsMs;
  }
  snd::StreamPutData(chan, buf.data() + size_t(first) * size_t(channels), (got - first) * 4 * channels);
  pushedFrames += got - first;
}

void TV2Stream::TImpl::ReaderMain() {
  TPacketPtr pkt(av_packet_alloc());
  TFramePtr frame(av_frame_alloc());
  std::vector<float> buf;
  uint64_t gen = 0;
  bool ended = false;
  for (;;) {
    {
      std::unique_lock lock(mutex);
      // Wait while the sound is far enough ahead and the picture decoder has
      // work, or the file is read to its end, unless a seek or the end comes.
      cv.wait_for(lock, std::chrono::milliseconds(10), [&] {
        if (quit || seekPending) return true;
        if (ended) return false;
        const bool videoFull = packets.size() >= PacketQueue;
        bool audioFull = false;
        if (chan && rate > 0) {
          const int64_t taken = std::max<int64_t>(snd::ChannelGetPosition(chan), 0) / (4 * channels);
          audioFull = pushedFrames - taken > int64_t(AudioAheadSec * rate);
        }
        return !(videoFull || (audioFull && (!packets.empty() || videoIndex < 0)));
      });
      if (quit) return;
      if (seekPending) {
        seekPending = false;
        const int64_t target = seekMs;
        ++generation;
        gen = generation;
        packets.clear();
        packetsEnd = false;
        pictures.clear();
        pushedFrames = 0;
        audioBaseMs = audioSkipToMs = lastClockMs = target;
        showNext = true;
        if (chan) {
          snd::StreamClearData(chan);  // drops the queued sound
        }
        lock.unlock();
        av_seek_frame(fmt.get(), -1, av_rescale(target, AV_TIME_BASE, 1000), AVSEEK_FLAG_BACKWARD);
        if (audioCodec) avcodec_flush_buffers(audioCodec.get());
        if (swr) swr_init(swr.get());
        ended = false;
        cv.notify_all();
        continue;
      }
      gen = generation;
      if (ended) continue;
    }
    const int rc = av_read_frame(fmt.get(), pkt.get());
    if (rc < 0) {
      ended = true;
      if (audioCodec) {
        avcodec_send_packet(audioCodec.get(), nullptr);
        while (avcodec_receive_frame(audioCodec.get(), frame.get()) == 0) PushAudio(frame.get(), gen, buf);
        avcodec_flush_buffers(audioCodec.get());
      }
      std::lock_guard lock(mutex);
      if (gen == generation) {
        packetsEnd = true;
        if (chan) snd::StreamPutData(chan, nullptr, 0, true);
      }
      cv.notify_all();
      continue;
    }
    if (pkt->stream_index == audioIndex && audioCodec) {
      if (avcodec_send_packet(audioCodec.get(), pkt.get()) >= 0)
        while (avcodec_receive_frame(audioCodec.get(), frame.get()) == 0) PushAudio(frame.get(), gen, buf);
      av_packet_unref(pkt.get());
    } else if (pkt->stream_index == videoIndex) {
      TPacketPtr copy(av_packet_alloc());
      av_packet_move_ref(copy.get(), pkt.get());
      std::lock_guard lock(mutex);
      if (gen == generation) packets.push_back(std::move(copy));
      cv.notify_all();
    } else {
      av_packet_unref(pkt.get());
    }
  }
}

void TV2Stream::TImpl::DecoderMain() {
  uint64_t gen = 0;
  bool drained = false;
  for (;;) {
    TPacketPtr pkt;
    int64_t skipTo = 0;
    {
      std::unique_lock lock(mutex);
      cv.wait(lock, [&] {
        return quit || gen != generation || (!packets.empty() && pictures.size() < PictureQueue) ||
               (packetsEnd && packets.empty() && !drained);
      });
      if (quit) return;
      if (gen != generation) {
        gen = generation;
        drained = false;
        lock.unlock();
        picture.Flush();
        continue;
      }
      if (!packets.empty()) {
        pkt = std::move(packets.front());
        packets.pop_front();
      } else {
        drained = true;
      }
      skipTo = audioSkipToMs;
      picture.SetTarget(area);
    }
    cv.notify_all();
    picture.Decode(pkt.get(), [&](QImage image, int64_t ptsMs) {
      if (ptsMs >= 0 && ptsMs < skipTo - 1) return true;  // decoded on the way from the key frame to a seek
      std::unique_lock lock(mutex);
      cv.wait(lock, [&] { return quit || gen != generation || pictures.size() < PictureQueue; });
      if (quit || gen != generation) return false;
      pictures.push_back({std::move(image), ptsMs});
      return true;
    });
  }
}

void TV2Stream::TImpl::StopThreads() {
  {
    std::lock_guard lock(mutex);
    quit = true;
  }
  cv.notify_all();
  if (reader.joinable()) reader.join();
  if (decoder.joinable()) decoder.join();
}

void TV2Stream::TImpl::Present(TVideoSink* sink) {
  const int64_t clock = ClockMs();
  TPicture due;
  bool have = false;
  {
    std::lock_guard lock(mutex);
    if (showNext && !pictures.empty()) {
      due = std::move(pictures.front());
      pictures.pop_front();
      showNext = false;
      have = true;
    } else if (playing) {
      // The last picture whose time has come; those before it are late.
      while (!pictures.empty() && pictures.front().ptsMs <= clock) {
        if (have) ++stats.dropped;
        due = std::move(pictures.front());
        pictures.pop_front();
        have = true;
      }
    }
  }
  if (!have) return;
  cv.notify_all();
  current = due.image;
  currentPts = due.ptsMs;
  ++stats.presented;
  stats.lastPtsMs = due.ptsMs;
  if (sink) sink->ShowPicture(current, currentPts);
}

TV2Stream::TV2Stream(TVideoSink* clipWnd) : FClipWnd(clipWnd) {}

TV2Stream::~TV2Stream() { Close(); }

int TV2Stream::Open(const QString& fileName, uint32_t chanFlags, uint32_t openFlags) {
  Close();
  auto impl = std::make_unique<TImpl>();
  impl->fileName = fileName;
  if (openFlags & VideoOpenNoRender) {
    FImpl = std::move(impl);
    return 0;
  }
  AVFormatContext* raw = nullptr;
  const QByteArray path = fileName.toUtf8();
  int rc = avformat_open_input(&raw, path.constData(), nullptr, nullptr);
  if (rc < 0) {
    FErrorText = AvErrorText(rc);
    return VideoErrRender;
  }
  impl->fmt.reset(raw);
  if ((rc = avformat_find_stream_info(raw, nullptr)) < 0) {
    FErrorText = AvErrorText(rc);
    return VideoErrRender;
  }
  impl->videoIndex = av_find_best_stream(raw, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (impl->videoIndex >= 0 && (raw->streams[impl->videoIndex]->disposition & AV_DISPOSITION_ATTACHED_PIC))
    impl->videoIndex = -1;
  if (impl->videoIndex < 0) {
    FErrorText = QStringLiteral("the file has no picture");
    return VideoErrVideoRenderer;
  }
  const AVStream* vs = raw->streams[impl->videoIndex];
  impl->videoTb = vs->time_base;
  FErrorText = impl->picture.Open(vs);
  if (!FErrorText.isEmpty()) return VideoErrVideoRenderer;

  if (!(openFlags & VideoOpenNoSound)) {
    impl->audioIndex = av_find_best_stream(raw, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (impl->audioIndex < 0) {
      FErrorText = QStringLiteral("the file has no sound stream");
      return VideoErrNoSound;
    }
    const AVStream* as = raw->streams[impl->audioIndex];
    impl->audioTb = as->time_base;
    const AVCodec* codec = avcodec_find_decoder(as->codecpar->codec_id);
    AVCodecContext* ctx = codec ? avcodec_alloc_context3(codec) : nullptr;
    impl->audioCodec.reset(ctx);
    if (!ctx || avcodec_parameters_to_context(ctx, as->codecpar) < 0 || avcodec_open2(ctx, codec, nullptr) < 0) {
      FErrorText = QStringLiteral("the sound cannot be decoded");
      return VideoErrSoundRenderer;
    }
    ctx->pkt_timebase = as->time_base;
    impl->rate = ctx->sample_rate;
    impl->channels = std::clamp(ctx->ch_layout.nb_channels, 1, 8);
    AVChannelLayout outLayout;
    av_channel_layout_default(&outLayout, impl->channels);
    SwrContext* swr = nullptr;
    if (swr_alloc_set_opts2(&swr, &outLayout, AV_SAMPLE_FMT_FLT, impl->rate, &ctx->ch_layout, ctx->sample_fmt,
                            ctx->sample_rate, 0, nullptr) < 0 ||
        swr_init(swr) < 0) {
      swr_free(&swr);
      FErrorText = QStringLiteral("the sound cannot be converted");
      return VideoErrSoundRenderer;
    }
    impl->swr.reset(swr);
    impl->chan = snd::StreamCreatePush(impl->rate, impl->channels, chanFlags);
    if (!impl->chan) {
      FErrorText = QStringLiteral("the sound stream cannot be made (error %1)").arg(snd::ErrorGetCode());
      return VideoErrAddSound;
    }
  }
  impl->area = FClipWnd ? FClipWnd->PictureArea() : QSize();
  // Start where the file starts (a container may begin past 0).
  if (raw->start_time != AV_NOPTS_VALUE && raw->start_time > 0)
    impl->audioBaseMs = impl->audioSkipToMs = impl->wallBaseMs = raw->start_time / 1000;
  TImpl* self = impl.get();
  impl->presenter = std::make_unique<QTimer>();
  impl->presenter->setTimerType(Qt::PreciseTimer);
  impl->presenter->setInterval(4);
  QObject::connect(impl->presenter.get(), &QTimer::timeout, [self, this] { self->Present(FClipWnd); });
  impl->reader = std::thread([self] { self->ReaderMain(); });
  impl->decoder = std::thread([self] { self->DecoderMain(); });
  impl->presenter->start();
  FImpl = std::move(impl);
  FErrorText.clear();
  return 0;
}

snd::THandle TV2Stream::AudioChannel() const { return FImpl ? FImpl->chan : 0; }

int64_t TV2Stream::GetLength() {
  if (!FImpl || !FImpl->fmt) return -1;
  if (FImpl->lengthMs != -2) return FImpl->lengthMs;
  const AVFormatContext* f = FImpl->fmt.get();
  int64_t ms = f->duration != AV_NOPTS_VALUE && f->duration > 0 ? f->duration / 1000 : -1;
  if (ms < 0 && FImpl->audioIndex >= 0) {
    // The container does not say: the length of its sound, decoded once.
    const snd::THandle probe = snd::StreamCreateFile(FImpl->fileName, snd::StreamDecode | snd::StreamPrescan);
    if (probe) {
      const int64_t bytes = snd::ChannelGetLength(probe);
      if (bytes > 0) ms = int64_t(snd::ChannelBytes2Seconds(probe, bytes) * 1000);
      snd::StreamFree(probe);
    }
  }
  FImpl->lengthMs = ms;
  return ms;
}

int64_t TV2Stream::GetPosition() {
  if (!FImpl || !FImpl->fmt) return -1;
  return FImpl->ClockMs();
}

void TV2Stream::SetPosition(int64_t ms) {
  if (!FImpl || !FImpl->fmt) return;
  ms = std::max<int64_t>(ms, 0);
  {
    std::lock_guard lock(FImpl->mutex);
    FImpl->seekPending = true;
    FImpl->seekMs = ms;
    FImpl->pictures.clear();
    FImpl->showNext = true;
    // The clock jumps at once; the sound of the old place is dropped now, so
    // nothing of it is heard after the seek.
    FImpl->audioBaseMs = FImpl->audioSkipToMs = FImpl->lastClockMs = ms;
    FImpl->pushedFrames = 0;
    if (FImpl->chan) snd::StreamClearData(FImpl->chan);
    ++FImpl->generation;
  }
  FImpl->wallBaseMs = ms;
  FImpl->wall.restart();
  FImpl->cv.notify_all();
}

bool TV2Stream::Play() {
  if (!FImpl || !FImpl->fmt) return false;
  if (!FImpl->playing) {
    FImpl->playing = true;
    FImpl->wall.restart();
  }
  return true;
}

bool TV2Stream::Pause() {
  if (!FImpl || !FImpl->fmt) return false;
  if (FImpl->playing) {
    FImpl->wallBaseMs = FImpl->ClockMs();
    FImpl->playing = false;
  }
  return true;
}

void TV2Stream::Close() {
  if (!FImpl) return;
  if (FImpl->presenter) FImpl->presenter->stop();
  FImpl->StopThreads();
  if (FImpl->chan) snd::StreamFree(FImpl->chan);  // the channel may have freed it already
  FImpl.reset();
}

void TV2Stream::FitPicture() {
  if (!FImpl || !FClipWnd) return;
  const QSize area = FClipWnd->PictureArea();
  std::lock_guard lock(FImpl->mutex);
  FImpl->area = area;
}

TVideoStats TV2Stream::Stats() const {
  if (!FImpl) return {};
  return FImpl->stats;
}

// ---------------------------------------------------------------- the player table

namespace {

// Handle = index + 1; grown by ten entries when full.
std::vector<std::unique_ptr<TV2Stream>> FPlayers;
int FLastError = 0;
QString FLastErrorText;

}  // namespace

uint32_t VideoOpen(const QString& fileName, uint32_t chanFlags, TVideoSink* clipWnd, uint32_t openFlags) {
  size_t slot = 0;
  while (slot < FPlayers.size() && FPlayers[slot]) ++slot;
  if (slot == FPlayers.size()) FPlayers.resize(FPlayers.size() + 10);
  auto player = std::make_unique<TV2Stream>(clipWnd);
  FLastError = player->Open(fileName, chanFlags, openFlags);
  FLastErrorText = player->ErrorText();
  if (FLastError != 0) return 0;
  FPlayers[slot] = std::move(player);
  return uint32_t(slot + 1);
}

int VideoLastError() { return FLastError; }
QString VideoLastErrorText() { return FLastErrorText; }

TV2Stream* VideoPlayerOf(uint32_t handle) {
  if (handle == 0 || handle > FPlayers.size()) return nullptr;
  return FPlayers[handle - 1].get();
}

void VideoClose(uint32_t handle) {
  if (VideoPlayerOf(handle)) FPlayers[handle - 1].reset();
}

bool VideoPlay(uint32_t handle) {
  TV2Stream* p = VideoPlayerOf(handle);
  return p && p->Play();
}

bool VideoPause(uint32_t handle) {
  TV2Stream* p = VideoPlayerOf(handle);
  return p && p->Pause();
}

int64_t VideoGetLength(uint32_t handle) {
  TV2Stream* p = VideoPlayerOf(handle);
  return p ? p->GetLength() : -1;
}

int64_t VideoGetPosition(uint32_t handle) {
  TV2Stream* p = VideoPlayerOf(handle);
  return p ? p->GetPosition() : -1;
}

void VideoSetPosition(uint32_t handle, int64_t ms) {
  if (TV2Stream* p = VideoPlayerOf(handle)) p->SetPosition(ms);
}

snd::THandle VideoGetAudioChannel(uint32_t handle) {
  TV2Stream* p = VideoPlayerOf(handle);
  return p ? p->AudioChannel() : 0;
}

void VideoHandleMessage(TVideoSink* wnd) {
  for (auto& p : FPlayers)
    if (p && p->ClipWnd() == wnd) p->FitPicture();
}
