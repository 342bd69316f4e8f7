#include "NetAudio.h"

#include <pthread.h>

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include "AudioEngine.h"
#include "Decoder.h"
#include "IcyText.h"
#include "LineIn.h"
#include "SoundLib.h"
#include "com_settings.h"

namespace snd = airvane::sound;

class TNetStreamPlay;
using TNetEvent = std::function<void(TNetStreamPlay&)>;

// State one worker shares with the stream object that started it.
struct TNetShared {
  std::mutex lock;
  std::condition_variable wake;
  std::atomic<bool> terminate{false};
  std::atomic<bool> running{false};
  std::atomic<int> errCode{0};
  std::atomic<snd::THandle> chan{0};
  std::atomic<bool> handedOver{false};
  bool accepting = true;         // guarded by lock; false once the stream object stopped listening
  std::deque<TNetEvent> events;  // guarded by lock; delivered on the stream object's thread

  // Fixed before the worker starts.
  QString url;
  uint32_t flags = 0;
  int device = 0;
  int bufferMs = 2000;
  int restartMs = 2000;
};

// Raised under the lock, so a worker about to wait cannot miss it.
static void RaiseTerminate(TNetShared& shared) {
  {
    std::lock_guard guard(shared.lock);
    shared.terminate = true;
  }
  shared.wake.notify_all();
}

// Lives on the stream object's thread and delivers the worker's events there.
// The events pass under the shared lock and the owner's thread collects them
// on a short timer while a worker runs: no cross-thread call of the toolkit
// carries data, so every hand-over is ordered by that one lock.
class TNetContext : public QObject {
 public:
  explicit TNetContext(TNetStreamPlay* player) : FPlayer(player) {
    FPoll.setInterval(10);
    QObject::connect(&FPoll, &QTimer::timeout, this, [this] { Deliver(); });
  }
  TNetStreamPlay* FPlayer;
  QTimer FPoll;

  static void Post(const std::shared_ptr<TNetShared>& shared, TNetEvent fn) {
    std::lock_guard guard(shared->lock);
    if (shared->accepting) shared->events.push_back(std::move(fn));
  }

  // Runs what the current worker sent; stops polling once it ended and all arrived.
  void Deliver() {
    const std::shared_ptr<TNetShared> shared = FPlayer->FShared;
    std::deque<TNetEvent> batch;
    {
      std::lock_guard guard(shared->lock);
      batch.swap(shared->events);
    }
    // An owner may start another stream, or drop the stream object, from
    // inside a notification: the rest of the batch then belongs to nobody.
    const QPointer<TNetContext> alive(this);
    for (TNetEvent& fn : batch) {
      if (!alive || FPlayer->FShared != shared) return;
      fn(*FPlayer);
    }
    if (!alive) return;
    if (FPlayer->FShared == shared && !shared->running.load()) {
      std::lock_guard guard(shared->lock);
      if (shared->events.empty()) FPoll.stop();
    }
  }

  static void Status(TNetStreamPlay& p, const QString& text) { p.SetStatus(text); }
  static void Name(TNetStreamPlay& p, const QString& name) {
    p.FStrName = name;
    p.Notify(nsNames);
  }
  static void Bitrate(TNetStreamPlay& p, const QString& bitrate) {
    p.FBitrate = bitrate;
    p.Notify(nsNames);
  }
  static void Title(TNetStreamPlay& p, const QString& title) {
    p.FTitle = title;
    p.Notify(nsTitle);
  }
  static void Mms(TNetStreamPlay& p, bool mms) { p.FMmsStrm = mms; }
  static void Reset(TNetStreamPlay& p) { p.ResetData(); }
  // A stop from the owner's side outruns what the worker sent before it noticed.
  static void Ready(TNetStreamPlay& p) {
    if (p.FStopFlag || p.FTerminate) return;
    p.FReadyChan = true;
    p.Notify(nsReady);
  }
  static void Failed(TNetStreamPlay& p) {
    if (!p.FStopFlag && !p.FTerminate) p.Notify(nsFailed);
  }
  // The channel takes the stream (errCode 0) or hears of the failure.
  static void HandOver(TNetStreamPlay& p, int errCode) {
    const std::shared_ptr<TNetShared> shared = p.FShared;
    const bool wanted = p.AECallback && !p.FStopFlag && !p.FTerminate;
    if (errCode == 0) {
      if (!wanted) {
        // Nobody takes it: it goes now, and the worker ends at its next push.
        snd::StreamFree(shared->chan.exchange(0));
        RaiseTerminate(*shared);
        return;
      }
      shared->handedOver = true;
    }
    if (wanted) {
      const TStreamPlayer::TReadyCallback callback = p.AECallback;
      callback(errCode);
    }
  }
};

namespace {

using snd::detail::TCodecCloser;
using snd::detail::TFormatCloser;
using snd::detail::TFrameCloser;
using snd::detail::TIoCloser;
using snd::detail::TPacketCloser;
using snd::detail::TSwrCloser;

int InterruptRequested(void* opaque) { return static_cast<TNetShared*>(opaque)->terminate.load() ? 1 : 0; }

int OpenErrorCode(int rc) {
  if (rc == AVERROR_INVALIDDATA) return snd::ErrorFileFormat;
  if (rc == AVERROR_DECODER_NOT_FOUND) return snd::ErrorCodec;
  return snd::ErrorFileOpen;
}

QByteArray IoOption(AVIOContext* io, const char* name) {
  uint8_t* value = nullptr;
  if (!io || av_opt_get(io, name, AV_OPT_SEARCH_CHILDREN, &value) < 0 || !value) return {};
  QByteArray out(reinterpret_cast<const char*>(value));
  av_free(value);
  return out;
}

// The address as bytes for the protocol: percent-encoded by QUrl, never
// squeezed through the legacy code page. Windows Media addresses go over HTTP.
QByteArray ProtocolAddress(const QString& url) {
  QString text = url.trimmed();
  if (text.startsWith(QLatin1String("mms://"), Qt::CaseInsensitive)) text = "mmsh://" + text.mid(6);
  return QUrl(text).toEncoded();
}

constexpr int MaxPlaylistHops = 4;
constexpr int MaxPlaylistBytes = 65536;
constexpr int PrebufferPercent = 75;

class TNetStreamThrd {
 public:
  explicit TNetStreamThrd(std::shared_ptr<TNetShared> ns) : NS(std::move(ns)) {}
  ~TNetStreamThrd() { Close(); }
  void Execute();

 private:
  bool Terminated() const { return NS->terminate.load(); }
  void Post(TNetEvent fn) { TNetContext::Post(NS, std::move(fn)); }
  void SetStatus(const QString& text);
  bool WaitRestart();
  int Connect();
  int OpenAddress(const QString& url);
  int OpenIo(QString url);
  int OpenDecoder();
  int CreatePush(const AVFrame* frame);
  bool Pump();
  bool Deliver(AVFrame* frame);
  bool Push(const float* samples, int frames);
  int64_t QueuedBytes() const;
  void ReadStationHeaders();
  void UpdateMeta();
  void FreeChan();
  void Close();

  std::shared_ptr<TNetShared> NS;
  AVIOInterruptCB FInterrupt{};
  std::unique_ptr<AVIOContext, TIoCloser> FIo;
  std::unique_ptr<AVFormatContext, TFormatCloser> FFormat;
  std::unique_ptr<AVCodecContext, TCodecCloser> FCodec;
  std::unique_ptr<AVFrame, TFrameCloser> FFrame;
  std::unique_ptr<AVPacket, TPacketCloser> FPacket;
  std::unique_ptr<SwrContext, TSwrCloser> FSwr;
  int FSwrRate = 0;
  int FSwrFormat = -1;
  AVChannelLayout FSwrLayout{};
  int FStreamIndex = -1;
  int FRate = 0;
  int FChannels = 0;
  int64_t FCapacityBytes = 0;
  int FOpenError = 0;
  bool FWatching = false;  // titles are followed once connected
  std::vector<float> FConvert;
  QString FStatus;
  QString FTitle;
  QByteArray FIcyPacket;
  QString FStreamUrl;  // the address finally read, after playlists
  bool FAsf = false;
  bool FEnded = false;
};

void TNetStreamThrd::SetStatus(const QString& text) {
  if (text == FStatus) return;
  FStatus = text;
  Post([text](TNetStreamPlay& p) { TNetContext::Status(p, text); });
}

bool TNetStreamThrd::WaitRestart() {
  std::unique_lock guard(NS->lock);
  NS->wake.wait_for(guard, std::chrono::milliseconds(std::max(NS->restartMs, 0)),
                    [this] { return NS->terminate.load(); });
  return !Terminated();
}

int TNetStreamThrd::OpenAddress(const QString& url) {
  AVDictionary* raw = nullptr;
  av_dict_set(&raw, "icy", "1", 0);
  av_dict_set(&raw, "seekable", "0", 0);
  av_dict_set(&raw, "user_agent", "Airvane/" AIRVANE_VERSION, 0);
  // A server that stops answering fails after this; Stop ends the wait at once.
  av_dict_set(&raw, "rw_timeout", "10000000", 0);
  std::unique_ptr<AVDictionary*, void (*)(AVDictionary**)> options(&raw, av_dict_free);
  AVIOContext* io = nullptr;
  const int rc = avio_open2(&io, ProtocolAddress(url).constData(), AVIO_FLAG_READ, &FInterrupt, &raw);
  if (rc < 0) return OpenErrorCode(rc);
  FIo.reset(io);
  return 0;
}

int TNetStreamThrd::OpenIo(QString url) {
  for (int hop = 0; hop <= MaxPlaylistHops; ++hop) {
    if (const int rc = OpenAddress(url); rc != 0) return rc;
    const QByteArray mime = IoOption(FIo.get(), "mime_type");
    TPlaylistKind kind = PlaylistKindOf(mime, url);
    if (PlaylistNeedsHead(mime)) {
      // The first bytes decide; the reader then steps back over them in its buffer.
      QByteArray head(64, '\0');
      const int n = avio_read(FIo.get(), reinterpret_cast<unsigned char*>(head.data()), int(head.size()));
      head.truncate(std::max(n, 0));
      kind = PlaylistKindOf(mime, url, head);
      if (avio_seek(FIo.get(), 0, SEEK_SET) != 0) {
        if (Terminated()) return snd::ErrorFileOpen;
        if (const int rc = OpenAddress(url); rc != 0) return rc;
      }
    }
    if (kind == TPlaylistKind::None) {
      FStreamUrl = url;
      return 0;
    }
    QByteArray body(MaxPlaylistBytes, '\0');
    int got = 0;
    while (got < MaxPlaylistBytes) {
      const int n =
          avio_read(FIo.get(), reinterpret_cast<unsigned char*>(body.data()) + got, MaxPlaylistBytes - got);
      if (n <= 0) break;
      got += n;
    }
    body.truncate(got);
    FIo.reset();
    if (Terminated()) return snd::ErrorFileOpen;
    const QString next = FirstPlaylistEntry(kind, body, url);
    if (next.isEmpty()) return snd::ErrorFileFormat;
    url = next;
  }
  return snd::ErrorFileOpen;
}

int TNetStreamThrd::OpenDecoder() {
  AVFormatContext* raw = avformat_alloc_context();
  if (!raw) return snd::ErrorUnknown;
  raw->pb = FIo.get();
  raw->flags |= AVFMT_FLAG_CUSTOM_IO;
  raw->interrupt_callback = FInterrupt;
  // A live stream has no end to look for: probe only what a quick start needs.
  raw->probesize = 128 * 1024;
  raw->max_analyze_duration = AV_TIME_BASE;
  const int rc = avformat_open_input(&raw, ProtocolAddress(FStreamUrl).constData(), nullptr, nullptr);
  if (rc < 0) return Terminated() ? int(snd::ErrorFileOpen) : OpenErrorCode(rc);
  FFormat.reset(raw);
  // The stream's headers name the codec; rate and channels come with the
  // first decoded frame. Analysing packets beyond that would wait for the
  // server without need.
  bool known = false;
  for (unsigned i = 0; i < FFormat->nb_streams; ++i) {
    const AVCodecParameters* par = FFormat->streams[i]->codecpar;
    known |= par->codec_type == AVMEDIA_TYPE_AUDIO && par->codec_id != AV_CODEC_ID_NONE;
  }
  if (!known && avformat_find_stream_info(FFormat.get(), nullptr) < 0) return snd::ErrorFileFormat;
  // The first audio stream (the best-stream search passes over streams whose
  // rate is not known yet).
  FStreamIndex = -1;
  for (unsigned i = 0; i < FFormat->nb_streams && FStreamIndex < 0; ++i)
    if (FFormat->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) FStreamIndex = int(i);
  if (FStreamIndex < 0) return snd::ErrorFileFormat;
  const AVCodec* codec = avcodec_find_decoder(FFormat->streams[FStreamIndex]->codecpar->codec_id);
  if (!codec) return snd::ErrorCodec;
  for (unsigned i = 0; i < FFormat->nb_streams; ++i)
    if (int(i) != FStreamIndex) FFormat->streams[i]->discard = AVDISCARD_ALL;
  AVStream* st = FFormat->streams[FStreamIndex];
  FCodec.reset(avcodec_alloc_context3(codec));
  if (!FCodec || avcodec_parameters_to_context(FCodec.get(), st->codecpar) < 0) return snd::ErrorCodec;
  FCodec->pkt_timebase = st->time_base;
  if (avcodec_open2(FCodec.get(), codec, nullptr) < 0) return snd::ErrorCodec;
  FFrame.reset(av_frame_alloc());
  FPacket.reset(av_packet_alloc());
  if (!FFrame || !FPacket) return snd::ErrorUnknown;
  FAsf = std::strcmp(FFormat->iformat->name, "asf") == 0;
  // Connected means sound: decode until the first frame made the push stream.
  FOpenError = snd::ErrorFileFormat;
  while (!NS->chan.load() && Pump()) {
  }
  if (NS->chan.load()) return 0;
  return Terminated() ? int(snd::ErrorFileOpen) : FOpenError;
}

int TNetStreamThrd::CreatePush(const AVFrame* frame) {
  FRate = frame->sample_rate;
  FChannels = frame->ch_layout.nb_channels;
  if (FRate <= 0) return snd::ErrorSampleRate;
  if (FChannels <= 0 || FChannels > 8) return snd::ErrorFormat;
  if (!(NS->flags & snd::StreamDecode)) snd::SetDevice(NS->device);
  const snd::THandle chan = snd::StreamCreatePush(FRate, FChannels, NS->flags);
  if (!chan) return snd::ErrorGetCode();
  NS->chan = chan;
  FCapacityBytes = std::max<int64_t>(int64_t(NS->bufferMs) * FRate / 1000, 1024) * FChannels * 4;
  return 0;
}

int TNetStreamThrd::Connect() {
  Close();
  const int rc = OpenIo(NS->url);
  if (rc != 0) return rc;
  // The server's headers, one status text each, as they were received.
  for (const QByteArray& line : IoOption(FIo.get(), "icy_metadata_headers").split('\n'))
    if (!line.trimmed().isEmpty()) SetStatus(DecodeStationText(line.trimmed()));
  return OpenDecoder();
}

int64_t TNetStreamThrd::QueuedBytes() const {
  const snd::THandle chan = NS->chan.load();
  return chan ? snd::StreamPutData(chan, nullptr, 0) : -1;
}

bool TNetStreamThrd::Push(const float* samples, int frames) {
  // Never more than the buffer ahead of playback: the queue stays bounded
  // whatever the server sends.
  for (;;) {
    if (Terminated()) return false;
    const int64_t queued = QueuedBytes();
    if (queued < 0) return false;  // the channel freed the stream
    if (queued < FCapacityBytes) break;
    std::unique_lock guard(NS->lock);
    NS->wake.wait_for(guard, std::chrono::milliseconds(10), [this] { return NS->terminate.load(); });
  }
  const snd::THandle chan = NS->chan.load();
  return chan && snd::StreamPutData(chan, samples, frames * FChannels * 4) >= 0;
}

bool TNetStreamThrd::Deliver(AVFrame* frame) {
  if (!NS->chan.load()) {
    FOpenError = CreatePush(frame);
    if (FOpenError != 0) return false;
  }
  AVChannelLayout outLayout{};
  av_channel_layout_default(&outLayout, FChannels);
  const bool same = FSwr && FSwrRate == frame->sample_rate && FSwrFormat == frame->format &&
                    av_channel_layout_compare(&FSwrLayout, &frame->ch_layout) == 0;
  if (!same) {
    SwrContext* swr = nullptr;
    if (swr_alloc_set_opts2(&swr, &outLayout, AV_SAMPLE_FMT_FLT, FRate, &frame->ch_layout,
                            AVSampleFormat(frame->format), frame->sample_rate, 0, nullptr) < 0 ||
        swr_init(swr) < 0) {
      swr_free(&swr);
      av_channel_layout_uninit(&outLayout);
      return false;
    }
    FSwr.reset(swr);
    FSwrRate = frame->sample_rate;
    FSwrFormat = frame->format;
    av_channel_layout_uninit(&FSwrLayout);
    av_channel_layout_copy(&FSwrLayout, &frame->ch_layout);
  }
  av_channel_layout_uninit(&outLayout);
  const int maxOut = swr_get_out_samples(FSwr.get(), frame->nb_samples);
  if (maxOut <= 0) return true;
  FConvert.resize(size_t(maxOut) * size_t(FChannels));
  auto* out = reinterpret_cast<uint8_t*>(FConvert.data());
  const int made = swr_convert(FSwr.get(), &out, maxOut, const_cast<const uint8_t**>(frame->extended_data),
                               frame->nb_samples);
  if (made < 0) return false;
  return made == 0 || Push(FConvert.data(), made);
}

// Reads and decodes one packet; false when the stream ended, failed or was stopped.
bool TNetStreamThrd::Pump() {
  if (FEnded || Terminated()) return false;
  const int rc = av_read_frame(FFormat.get(), FPacket.get());
  bool alive = true;
  if (rc < 0) {
    avcodec_send_packet(FCodec.get(), nullptr);  // drain what the decoder holds
    alive = false;
  } else if (FPacket->stream_index == FStreamIndex) {
    if (avcodec_send_packet(FCodec.get(), FPacket.get()) < 0) {
      // A damaged packet costs its frame, not the stream.
    }
  }
  av_packet_unref(FPacket.get());
  while (avcodec_receive_frame(FCodec.get(), FFrame.get()) == 0) {
    const bool ok = Deliver(FFrame.get());
    av_frame_unref(FFrame.get());
    if (!ok) return FEnded = true, false;
  }
  if (alive && FWatching) {
    const QByteArray packet = IoOption(FIo.get(), "icy_metadata_packet");
    AVStream* st = FFormat->streams[FStreamIndex];
    const bool commentsChanged = (FFormat->event_flags & AVFMT_EVENT_FLAG_METADATA_UPDATED) ||
                                 (st->event_flags & AVSTREAM_EVENT_FLAG_METADATA_UPDATED);
    FFormat->event_flags &= ~AVFMT_EVENT_FLAG_METADATA_UPDATED;
    st->event_flags &= ~AVSTREAM_EVENT_FLAG_METADATA_UPDATED;
    if (packet != FIcyPacket || commentsChanged) {
      FIcyPacket = packet;
      UpdateMeta();
    }
  }
  if (alive) return true;
  FEnded = true;
  return false;
}

void TNetStreamThrd::ReadStationHeaders() {
  if (FAsf) {
    // Windows Media streams name the station in their content description.
    if (const AVDictionaryEntry* e = av_dict_get(FFormat->metadata, "title", nullptr, 0)) {
      const QString name = QString::fromUtf8(e->value);
      Post([name](TNetStreamPlay& p) { TNetContext::Name(p, name); });
    }
    if (FCodec->bit_rate > 0) {
      const QString rate = QString::number(FCodec->bit_rate / 1000);
      Post([rate](TNetStreamPlay& p) { TNetContext::Bitrate(p, rate); });
    }
    return;
  }
  QString name;
  QString description;
  for (const auto& [key, value] : ParseHeaderLines(IoOption(FIo.get(), "icy_metadata_headers"))) {
    if (Terminated()) return;
    if (key == "icy-name") {
      name = DecodeStationText(value);
      Post([name](TNetStreamPlay& p) { TNetContext::Name(p, name); });
    } else if (key == "icy-br") {
      const QString rate = DecodeStationText(value);
      Post([rate](TNetStreamPlay& p) { TNetContext::Bitrate(p, rate); });
    } else if (key == "icy-description") {
      description = DecodeStationText(value);
    }
  }
  if (name.isEmpty() && !description.isEmpty())
    Post([description](TNetStreamPlay& p) { TNetContext::Name(p, description); });
}

void TNetStreamThrd::UpdateMeta() {
  QString title;
  bool found = false;
  QByteArray raw;
  if (!FIcyPacket.isEmpty() && ParseStreamTitle(FIcyPacket, raw)) {
    title = DecodeStationText(raw);
    found = true;
  } else if (!FAsf) {
    // Ogg and other containers carry the title as a comment named TITLE, in any case.
    for (AVDictionary* dict : {FFormat->streams[FStreamIndex]->metadata, FFormat->metadata}) {
      if (const AVDictionaryEntry* e = av_dict_get(dict, "TITLE", nullptr, 0)) {
        title = DecodeStationText(QByteArray(e->value));
        found = true;
        break;
      }
    }
  }
  if (!found || title == FTitle) return;
  FTitle = title;
  Post([title](TNetStreamPlay& p) { TNetContext::Title(p, title); });
}

void TNetStreamThrd::FreeChan() {
  if (!NS->handedOver) snd::StreamFree(NS->chan.exchange(0));
}

void TNetStreamThrd::Close() {
  FFormat.reset();
  FIo.reset();
  FCodec.reset();
  FSwr.reset();
  av_channel_layout_uninit(&FSwrLayout);
  FEnded = false;
}

void TNetStreamThrd::Execute() {
  pthread_setname_np(pthread_self(), "NetStreamThrd");
  FInterrupt.callback = InterruptRequested;
  FInterrupt.opaque = NS.get();

  int err = snd::ErrorFileOpen;
  for (int attempt = 0; attempt < 2 && !Terminated(); ++attempt) {
    if (attempt > 0 && !WaitRestart()) break;
    err = Connect();
    if (err == 0) break;
    FreeChan();
  }
  if (Terminated()) {
    FreeChan();
    return;
  }
  if (err != 0) {
    NS->errCode = err;
    Post([err](TNetStreamPlay& p) { TNetContext::HandOver(p, err); });
    Post([](TNetStreamPlay& p) { TNetContext::Failed(p); });
    return;
  }

  NS->errCode = -2;
  Post([](TNetStreamPlay& p) { TNetContext::Reset(p); });
  FStatus.clear();
  FWatching = true;
  const bool mms = FAsf || NS->url.trimmed().toLower().startsWith(QLatin1String("mms:"));
  Post([mms](TNetStreamPlay& p) { TNetContext::Mms(p, mms); });

  // Fill the buffer before the channel sees the stream, so playback does not
  // start on an empty queue; the level is announced when it changes.
  int level = -1;
  while (!Terminated()) {
    const int64_t queued = QueuedBytes();
    if (queued < 0) break;
    const int now = int(std::min<int64_t>(queued * 100 / FCapacityBytes, 100));
    if (now != level) {
      level = now;
      SetStatus(QString("Buffer: %1%").arg(level));
    }
    if (level > PrebufferPercent) break;
    if (!Pump()) break;
  }
  if (Terminated()) {
    FreeChan();
    return;
  }
  SetStatus(QString());
  NS->errCode = 0;
  ReadStationHeaders();
  if (Terminated()) {
    FreeChan();
    return;
  }
  UpdateMeta();
  if (FEnded) snd::StreamPutData(NS->chan.load(), nullptr, 0, true);
  Post([](TNetStreamPlay& p) { TNetContext::HandOver(p, 0); });
  Post([](TNetStreamPlay& p) { TNetContext::Ready(p); });

  while (Pump()) {
  }
  if (Terminated())
    FreeChan();  // unless the channel took it already
  else
    snd::StreamPutData(NS->chan.load(), nullptr, 0, true);
}

std::once_flag FNetworkInit;

}  // namespace

// ---------------------------------------------------------------- TNetStreamPlay

TNetStreamPlay::TNetStreamPlay(TAudioOwner* Wnd)
    : FShared(std::make_shared<TNetShared>()), FContext(std::make_unique<TNetContext>(this)), FWnd(Wnd) {
  std::call_once(FNetworkInit, [] { avformat_network_init(); });
}

TNetStreamPlay::~TNetStreamPlay() {
  Abort(false);
  StopWorker();
}

void TNetStreamPlay::StopWorker() {
  {
    std::lock_guard guard(FShared->lock);
    FShared->accepting = false;
    FShared->events.clear();
  }
  RaiseTerminate(*FShared);
  if (Thrd.joinable()) Thrd.join();
}

void TNetStreamPlay::CreateStream() {
  StopWorker();
  FShared = std::make_shared<TNetShared>();
  FShared->url = FUrl;
  FShared->flags = FFlags;
  FShared->device = FDevice;
  FShared->bufferMs = std::max(FBufferMs, 100);
  FShared->restartMs = FRestartMs >= 0 ? FRestartMs : PlayerIni().StreamRestartTimeoutMS();
  FShared->running = true;
  FStopFlag = false;
  FTerminate = false;
  FReadyChan = false;
  Thrd = std::thread([shared = FShared] {
    {
      TNetStreamThrd worker(shared);
      worker.Execute();
    }
    shared->running = false;
  });
  FContext->FPoll.start();
}

void TNetStreamPlay::Notify(int event) {
  if (FWnd) FWnd->AudioNotify(WM_AE_NETSTATE, event, FStreamID);
}

void TNetStreamPlay::SetStatus(const QString& status) {
  FStatus = status;
  Notify(nsStatus);
}

void TNetStreamPlay::ResetData() {
  FReadyChan = false;
  FStrName.clear();
  FTitle.clear();
  FBitrate.clear();
  Notify(nsNames);
  SetStatus(QString());
}

void TNetStreamPlay::Abort(bool Rst) {
  if (!FShared->handedOver) snd::StreamFree(FShared->chan.exchange(0));
  RaiseTerminate(*FShared);
  if (Rst) ResetData();
}

void TNetStreamPlay::SetTerminate(bool value) {
  FTerminate = value;
  FWnd = nullptr;
  Abort(true);
}

void TNetStreamPlay::SetStopFlag(bool value) {
  FStopFlag = value;
  Abort(false);
}

airvane::sound::THandle TNetStreamPlay::Chan() const { return FShared->chan.load(); }

int TNetStreamPlay::ErrCode() const { return FShared->errCode.load(); }

bool TNetStreamPlay::Stopped() {
  if (FShared->errCode.load() == -2) return false;
  const snd::THandle chan = FShared->chan.load();
  return !chan || snd::ChannelIsActive(chan) == snd::TActive::Stopped;
}

bool TNetStreamPlay::CanDestroy() const { return !FShared->running.load(); }

void RegisterMediaSources() {
  RegisterLineInput([] { return std::make_unique<TZwLineIn>(); });
  RegisterStreamPlayer([](const TStreamPlayerParams& params) -> std::unique_ptr<TStreamPlayer> {
    auto player = std::make_unique<TNetStreamPlay>(params.owner);
    player->SetUrl(params.url);
    player->SetFlags(params.flags);
    player->SetStreamID(params.streamId);
    player->SetDevice(params.device);
    return player;
  });
}
