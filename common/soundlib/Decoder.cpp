#include "Decoder.h"

#include <QFileInfo>
#include <algorithm>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace airvane::sound::detail {

void TFormatCloser::operator()(AVFormatContext* f) const { avformat_close_input(&f); }
void TCodecCloser::operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
void TFrameCloser::operator()(AVFrame* f) const { av_frame_free(&f); }
void TPacketCloser::operator()(AVPacket* p) const { av_packet_free(&p); }
void TSwrCloser::operator()(SwrContext* s) const { swr_free(&s); }
void TIoCloser::operator()(AVIOContext* io) const { avio_closep(&io); }

namespace {

int OpenErrorCode(int averror) {
  if (averror == AVERROR(ENOENT) || averror == AVERROR(EACCES) || averror == AVERROR(EISDIR) ||
      averror == AVERROR(EIO) || averror == AVERROR(ENOTDIR))
    return ErrorFileOpen;
  return ErrorFileFormat;
}

// Frames of pre-roll decoded and dropped before a seek target, so decoders
// with inter-frame state (MP3 bit reservoir, Opus, Vorbis overlap) are settled.
std::int64_t PrerollFrames(const AVCodecParameters* par) {
  std::int64_t preroll = par->sample_rate;  // MP3 needs well over 0.1 s after a flush to be exact again
  if (par->seek_preroll > 0) preroll = std::max<std::int64_t>(preroll, par->seek_preroll);
  return preroll;
}

// Bounds of the format probe: enough for every audio format to show its
// streams, and a damaged or sparse file costs a few megabytes, not its size.
constexpr std::int64_t ProbeBytes = 2 * 1024 * 1024;
constexpr std::int64_t AnalyzeMicroseconds = 3 * 1000 * 1000;

// After reading this many bytes, opening gives up (a tag skipped by seeking
// does not count): a file that shows no stream by then (a huge file of zeros
// named like audio) is not one.
constexpr std::int64_t OpenReadLimit = 16 * 1024 * 1024;

}  // namespace

int TDecoder::InterruptCallback(void* opaque) {
  auto* self = static_cast<TDecoder*>(opaque);
  if (self->FQuit.load(std::memory_order_relaxed)) return 1;
  const AVFormatContext* opening = self->FOpening;
  return opening && opening->pb && opening->pb->bytes_read > OpenReadLimit ? 1 : 0;
}

TDecoder::~TDecoder() = default;

// Opens the input with a bounded probe and an interrupt that Quit triggers;
// preset is a context the caller prepared (custom I/O), else one is made.
int TDecoder::OpenInput(const char* url, AVFormatContext* preset, AVDictionary** options) {
  AVFormatContext* raw = preset ? preset : avformat_alloc_context();
  if (!raw) return ErrorUnknown;
  raw->interrupt_callback.callback = InterruptCallback;
  raw->interrupt_callback.opaque = this;
  FOpening = raw;
  raw->probesize = ProbeBytes;
  raw->format_probesize = 1024 * 1024;
  raw->max_analyze_duration = AnalyzeMicroseconds;
  const int rc = avformat_open_input(&raw, url, nullptr, options);  // frees raw on failure
  if (rc < 0) {
    FOpening = nullptr;
    return rc;
  }
  FFormat.reset(raw);
  return 0;
}

int TDecoder::Open(const QString& path, bool prescan) {
  FFormat.reset();
  FCodec.reset();
  FSwr.reset();
  QFileInfo fi(path);
  if (!fi.exists() || fi.isDir()) return ErrorFileOpen;
  FFileBytes = fi.size();
  FPath = path;
  if (!prescan && !FScanned) FLengthExact = false;
  const QByteArray name = QFile::encodeName(path);
  const int rc = OpenInput(name.constData(), nullptr, nullptr);
  if (rc < 0) return OpenErrorCode(rc);
  const int setup = SetupStream();
  if (setup == ErrorNone && !prescan && !FScanned && std::strcmp(FFormat->iformat->name, "aac") == 0) {
    // The demuxer's estimate for raw AAC comes from the bit rate of the first frames.
    if (const std::int64_t frames = AdtsFrames(path); frames > 0) FLengthFrames = frames;
  }
  if (setup != ErrorNone || !prescan || FScanned) return setup;
  if (LengthStated()) {
    // The header states the exact length and the demuxer seeks exactly by
    // time: no scan, so a long file opens at once.
    FLengthExact = true;
    return setup;
  }
  const bool mp3 = std::strcmp(FFormat->iformat->name, "mp3") == 0;
  if (!(mp3 && ScanMp3Headers()) && !Scan()) return ErrorFileFormat;
  // Byte positions are exact frame starts only in raw MPEG audio, whose
  // timestamp seek is an estimate; other demuxers seek exactly by time.
  if (std::strcmp(FFormat->iformat->name, "mp3") != 0) FIndex.clear();
  // Reopen so the decoder starts exactly as on a fresh open (start trimming included).
  std::vector<TIndexEntry> index = std::move(FIndex);
  const std::int64_t length = FLengthFrames;
  FIndex.clear();
  FScanned = true;
  const int again = Open(path, false);
  FIndex = std::move(index);
  FLengthFrames = length;
  FLengthExact = true;
  if (again != ErrorNone || !EndNeedsDecoding(FFormat->iformat->name)) return again;
  // The packet durations of these containers do not add up to what the
  // decoder gives (codec delay and padding, edit lists): the last seconds are
  // decoded, positioned the way every seek is, and the end is where they stop.
  FLengthExact = false;
  bool reached = Seek(std::max<std::int64_t>(0, length - 3 * std::int64_t(FSampleRate)));
  if (reached) {
    std::vector<float> scratch(std::size_t(4096) * FChannels);
    while (Read(scratch.data(), 4096) > 0) {
    }
    reached = FDrained;
  }
  const std::int64_t measured = FPosition;
  index = std::move(FIndex);
  FIndex.clear();
  const int third = Open(path, false);
  FIndex = std::move(index);
  FLengthFrames = reached ? measured : length;
  FLengthExact = true;
  return third;
}

namespace {

// One MPEG audio frame header: its length in bytes and samples, 0 when the
// four bytes are not a valid header.
struct TMpegFrame {
  int bytes = 0;
  int samples = 0;
  int version = 0;  // 3 = MPEG 1, 2 = MPEG 2, 0 = MPEG 2.5
  int layer = 0;    // 1 = III, 2 = II, 3 = I (as coded)
  int rate = 0;
  bool mono = false;
};

TMpegFrame ParseMpegHeader(const std::uint8_t* h) {
  TMpegFrame f;
  if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0) return f;
  const int version = (h[1] >> 3) & 3, layer = (h[1] >> 1) & 3;
  const int bitrateIndex = h[2] >> 4, rateIndex = (h[2] >> 2) & 3, padding = (h[2] >> 1) & 1;
  if (version == 1 || layer == 0 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3) return f;
  static const int rates[3] = {44100, 48000, 32000};
  static const int kbps[2][3][15] = {{{0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},
                                      {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
                                      {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448}},
                                     {{0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
                                      {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
                                      {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256}}};
  const bool mpeg1 = version == 3;
  f.rate = rates[rateIndex] >> (mpeg1 ? 0 : version == 2 ? 1 : 2);
  const int bitrate = kbps[mpeg1 ? 0 : 1][layer - 1][bitrateIndex] * 1000;
  if (layer == 3) {  // Layer I
    f.samples = 384;
    f.bytes = (12 * bitrate / f.rate + padding) * 4;
  } else {
    f.samples = layer == 1 && !mpeg1 ? 576 : 1152;
    f.bytes = (layer == 1 && !mpeg1 ? 72 : 144) * bitrate / f.rate + padding;
  }
  f.version = version;
  f.layer = layer;
  f.mono = ((h[3] >> 6) & 3) == 3;
  return f;
}

}  // namespace

// The pre-scan of raw MPEG audio by its frame headers alone (a few bytes per
// frame, no demuxer), giving what the packet scan gives: the index of frame
// starts and the length less the encoder delay and padding of the LAME tag.
// False when the file is anything but a clean run of like frames behind one
// Xing or Info frame; the packet scan then does it.
bool TDecoder::ScanMp3Headers() {
  QFile file(FPath);
  if (!file.open(QIODevice::ReadOnly)) return false;
  const qint64 size = file.size();
  if (size < 1024) return false;
  const std::uint8_t* data = file.map(0, size);
  if (!data) return false;
  std::int64_t pos = 0;
  if (std::memcmp(data, "ID3", 3) == 0 && size > 10) {
    pos = 10 + ((std::int64_t(data[6] & 0x7F) << 21) | (data[7] << 14) | (data[8] << 7) | (data[9] & 0x7F));
    if (data[5] & 0x10) pos += 10;  // footer
  }
  if (pos + 4 > size) return false;
  const TMpegFrame first = ParseMpegHeader(data + pos);
  if (first.bytes < 24 || first.layer != 1 || first.rate != FSampleRate || pos + first.bytes > size)
    return false;
  // The first frame must be the Xing or Info frame with the LAME tag.
  const int sideInfo = first.version == 3 ? (first.mono ? 17 : 32) : (first.mono ? 9 : 17);
  const std::uint8_t* x = data + pos + 4 + sideInfo;
  if (x + 120 > data + pos + first.bytes) return false;
  if (std::memcmp(x, "Xing", 4) != 0 && std::memcmp(x, "Info", 4) != 0) return false;
  const std::uint32_t flags = (x[4] << 24) | (x[5] << 16) | (x[6] << 8) | x[7];
  if (!(flags & 1)) return false;
  const std::int64_t stated = (std::int64_t(x[8]) << 24) | (x[9] << 16) | (x[10] << 8) | x[11];
  const std::uint8_t* lame =
      x + 8 + 4 + ((flags & 2) ? 4 : 0) + ((flags & 4) ? 100 : 0) + ((flags & 8) ? 4 : 0);
  if (lame + 24 > data + pos + first.bytes) return false;
  const int delay = (lame[21] << 4) | (lame[22] >> 4);
  const int padding = ((lame[22] & 0x0F) << 8) | lame[23];
  pos += first.bytes;
  // Every audio frame after it, like the first in version, layer and rate.
  std::vector<std::int64_t> starts;
  starts.reserve(std::size_t(std::clamp<std::int64_t>(stated, 0, size / 24)));  // the count is only a claim
  while (pos + 4 <= size) {
    const TMpegFrame f = ParseMpegHeader(data + pos);
    if (f.bytes == 0) break;
    if (f.version != first.version || f.layer != first.layer || f.rate != first.rate || pos + f.bytes > size)
      return false;
    starts.push_back(pos);
    pos += f.bytes;
  }
  // Only tags may follow the frames.
  const std::int64_t rest = size - pos;
  const bool tagged = rest == 0 || (rest >= 3 && std::memcmp(data + pos, "TAG", 3) == 0) ||
                      (rest >= 8 && std::memcmp(data + pos, "APETAGEX", 8) == 0) ||
                      (rest >= 8 && std::memcmp(data + pos, "LYRICS", 6) == 0);
  if (!tagged || std::int64_t(starts.size()) != stated || starts.empty()) return false;
  const std::int64_t spf = first.samples;
  // The decoder drops the encoder delay and its own 529 samples from the
  // start, over as many frames as that takes (two at the 576-sample frames of MPEG 2).
  const std::int64_t skipStart = delay + 529;
  const std::int64_t skipEnd = std::max(0, padding - 529);
  FIndex.clear();
  FIndex.reserve(starts.size());
  for (std::size_t j = 0; j < starts.size(); ++j)
    FIndex.push_back({j == 0 ? 0 : std::int64_t(j) * spf - skipStart, starts[j]});
  FLengthFrames = std::int64_t(starts.size()) * spf - skipStart - skipEnd;
  return FLengthFrames > 0;
}

bool TDecoder::LengthStated() const {
  // FLAC's stream info counts the samples; the PCM containers give the data size.
  static const char* const exact[] = {"flac", "wav", "w64", "aiff"};
  const AVStream* st = FFormat->streams[FStreamIndex];
  if (st->duration == AV_NOPTS_VALUE || st->duration <= 0 || FLengthFrames <= 0) return false;
  return std::any_of(std::begin(exact), std::end(exact),
                     [&](const char* name) { return std::strcmp(FFormat->iformat->name, name) == 0; });
}

bool TDecoder::EndNeedsDecoding(const char* format) {
  return std::strcmp(format, "asf") == 0 || std::strstr(format, "mp4") != nullptr;
}

// Raw ADTS AAC has no index and no length field: the frame headers are read
// (7 bytes each, the frame length says where the next one begins), each frame
// holding 1024 samples per raw data block.
std::int64_t TDecoder::AdtsFrames(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return -1;
  std::int64_t samples = 0;
  std::int64_t pos = 0;
  const std::int64_t size = file.size();
  // Tags in front (ID3v2) are skipped by looking for the first sync word.
  QByteArray head = file.read(std::min<qint64>(size, 1 << 20));
  std::int64_t start = -1;
  for (qsizetype i = 0; i + 1 < head.size(); ++i)
    if (std::uint8_t(head[i]) == 0xFF && (std::uint8_t(head[i + 1]) & 0xF6) == 0xF0) {
      start = i;
      break;
    }
  if (start < 0) return -1;
  pos = start;
  std::uint8_t h[7];
  while (pos + 7 <= size) {
    if (!file.seek(pos) || file.read(reinterpret_cast<char*>(h), 7) != 7) break;
    if (h[0] != 0xFF || (h[1] & 0xF6) != 0xF0) break;  // the frames end (a tag, or damage)
    const int length = ((h[3] & 0x03) << 11) | (h[4] << 3) | (h[5] >> 5);
    if (length < 7) break;
    samples += 1024 * ((h[6] & 0x03) + 1);
    pos += length;
  }
  return samples > 0 ? samples : -1;
}

int TDecoder::OpenUrl(const QString& url) {
  FSource = TSource::Url;
  FPath = url;
  AVDictionary* rawOptions = nullptr;
  av_dict_set(&rawOptions, "rw_timeout", "15000000", 0);  // a silent server fails after 15 s, never hangs
  std::unique_ptr<AVDictionary*, void (*)(AVDictionary**)> options(&rawOptions, av_dict_free);
  const int rc = OpenInput(url.toUtf8().constData(), nullptr, &rawOptions);
  if (rc < 0) return rc == AVERROR_INVALIDDATA ? ErrorFileFormat : ErrorFileOpen;
  return SetupStream();
}

int TDecoder::OpenIo(AVIOContext* io) {
  FSource = TSource::Io;
  AVFormatContext* raw = avformat_alloc_context();
  if (!raw) return ErrorUnknown;
  raw->pb = io;
  raw->flags |= AVFMT_FLAG_CUSTOM_IO;  // the caller owns the I/O context
  const int rc = OpenInput("", raw, nullptr);
  if (rc < 0) return OpenErrorCode(rc);
  return SetupStream();
}

int TDecoder::SetupStream() {
  const int found = avformat_find_stream_info(FFormat.get(), nullptr);
  FOpening = nullptr;  // from here on the whole input is read
  if (found < 0) return ErrorFileFormat;
  const AVCodec* codec = nullptr;
  FStreamIndex = av_find_best_stream(FFormat.get(), AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
  if (FStreamIndex == AVERROR_DECODER_NOT_FOUND) return ErrorCodec;
  if (FStreamIndex < 0) return ErrorFileFormat;
  for (unsigned i = 0; i < FFormat->nb_streams; ++i)
    if (int(i) != FStreamIndex) FFormat->streams[i]->discard = AVDISCARD_ALL;
  AVStream* st = FFormat->streams[FStreamIndex];
  if (!codec) return ErrorCodec;
  FCodec.reset(avcodec_alloc_context3(codec));
  if (!FCodec) return ErrorUnknown;
  if (avcodec_parameters_to_context(FCodec.get(), st->codecpar) < 0) return ErrorCodec;
  FCodec->pkt_timebase = st->time_base;
  if (avcodec_open2(FCodec.get(), codec, nullptr) < 0) return ErrorCodec;
  FSampleRate = FCodec->sample_rate;
  FChannels = FCodec->ch_layout.nb_channels;
  if (FSampleRate <= 0) return ErrorSampleRate;
  if (FChannels <= 0 || FChannels > 8) return ErrorFormat;
  FCodecName = QString::fromUtf8(codec->name);
  FFormatName = QString::fromUtf8(FFormat->iformat->name);
  FFrame.reset(av_frame_alloc());
  FPacket.reset(av_packet_alloc());
  if (!FFrame || !FPacket) return ErrorUnknown;

  if (FLengthFrames < 0) {
    if (st->duration != AV_NOPTS_VALUE && st->duration > 0)
      FLengthFrames = av_rescale_q(st->duration, st->time_base, AVRational{1, FSampleRate});
    else if (FFormat->duration != AV_NOPTS_VALUE && FFormat->duration > 0)
      FLengthFrames = av_rescale(FFormat->duration, FSampleRate, AV_TIME_BASE);
  }
  FPosition = 0;
  FPending.clear();
  FPendingOffset = 0;
  FDiscard = 0;
  FEof = FDrained = false;
  FOriginPts = INT64_MIN;
  FDecodedFrames = 0;
  FCountFromAnchor = true;
  FStripStartSkip = false;
  return ErrorNone;
}

// Walks every packet without decoding: the exact length is the sum of the
// packet durations less the trimming the demuxer attaches as side data.
bool TDecoder::Scan() {
  AVStream* st = FFormat->streams[FStreamIndex];
  std::int64_t total = 0;
  std::int64_t output = 0;
  std::int64_t lastEnd = INT64_MIN;
  bool any = false;
  while (av_read_frame(FFormat.get(), FPacket.get()) >= 0) {
    if (FPacket->stream_index == FStreamIndex) {
      std::int64_t dur = FPacket->duration > 0
                             ? av_rescale_q(FPacket->duration, st->time_base, AVRational{1, FSampleRate})
                             : 0;
      if (dur <= 0 && FCodec->frame_size > 0) dur = FCodec->frame_size;
      std::int64_t skipStart = 0, skipEnd = 0;
      std::size_t sideSize = 0;
      const std::uint8_t* side = av_packet_get_side_data(FPacket.get(), AV_PKT_DATA_SKIP_SAMPLES, &sideSize);
      if (side && sideSize >= 8) {
        std::uint32_t a, b;
        std::memcpy(&a, side, 4);
        std::memcpy(&b, side + 4, 4);
        skipStart = std::min<std::int64_t>(a, dur);
        skipEnd = std::min<std::int64_t>(b, dur - skipStart);
      }
      if (FPacket->pts != AV_NOPTS_VALUE && FPacket->duration > 0)
        lastEnd = av_rescale_q(FPacket->pts + FPacket->duration, st->time_base, AVRational{1, FSampleRate});
      if (FPacket->pos >= 0) FIndex.push_back({output, FPacket->pos});
      total += dur;
      output += dur - skipStart - skipEnd;
      any = true;
    }
    av_packet_unref(FPacket.get());
  }
  (void)total;
  if (!any) return false;
  FLengthFrames = output;
  // In Ogg the last packet ends on the final granule position, the exact end
  // of the output. The packet durations do not add up to it: the demuxer gives
  // the last one already trimmed (the trimming side data repeats that), and
  // Vorbis packets where long blocks change to short ones can come out short.
  if (std::strcmp(FFormat->iformat->name, "ogg") == 0 && lastEnd != INT64_MIN) {
    const std::int64_t origin =
        st->start_time != AV_NOPTS_VALUE
            ? std::max<std::int64_t>(av_rescale_q(st->start_time, st->time_base, AVRational{1, FSampleRate}),
                                     0)
            : 0;
    if (lastEnd > origin) FLengthFrames = lastEnd - origin;
  }
  return true;
}

std::int64_t TDecoder::FramePts(AVFrame* frame) const {
  const std::int64_t ts = frame->best_effort_timestamp;
  if (ts == AV_NOPTS_VALUE) return INT64_MIN;
  return av_rescale_q(ts, FFormat->streams[FStreamIndex]->time_base, AVRational{1, FSampleRate});
}

void TDecoder::AppendFrame(AVFrame* frame) {
  const int n = frame->nb_samples;
  if (n <= 0) return;
  if (frame->ch_layout.nb_channels != FChannels || frame->sample_rate != FSampleRate) {
    // A stream that changes its layout midway: keep the first layout, fill with silence.
    FPending.insert(FPending.end(), std::size_t(n) * FChannels, 0.0f);
    return;
  }
  const auto fmt = AVSampleFormat(frame->format);
  const std::size_t base = FPending.size();
  FPending.resize(base + std::size_t(n) * FChannels);
  float* dst = FPending.data() + base;
  if (fmt == AV_SAMPLE_FMT_FLT) {
    std::memcpy(dst, frame->data[0], sizeof(float) * std::size_t(n) * FChannels);
    return;
  }
  if (fmt == AV_SAMPLE_FMT_FLTP) {
    for (int c = 0; c < FChannels; ++c) {
      const float* src = reinterpret_cast<const float*>(frame->extended_data[c]);
      for (int i = 0; i < n; ++i) dst[std::size_t(i) * FChannels + c] = src[i];
    }
    return;
  }
  if (!FSwr) {
    SwrContext* s = nullptr;
    if (swr_alloc_set_opts2(&s, &frame->ch_layout, AV_SAMPLE_FMT_FLT, FSampleRate, &frame->ch_layout, fmt,
                            FSampleRate, 0, nullptr) < 0 ||
        swr_init(s) < 0) {
      swr_free(&s);
      std::fill(dst, dst + std::size_t(n) * FChannels, 0.0f);
      return;
    }
    FSwr.reset(s);
  }
  std::uint8_t* out[1] = {reinterpret_cast<std::uint8_t*>(dst)};
  const int got = swr_convert(FSwr.get(), out, n, const_cast<const std::uint8_t**>(frame->extended_data), n);
  if (got < n)
    std::fill(dst + std::size_t(std::max(got, 0)) * FChannels, dst + std::size_t(n) * FChannels, 0.0f);
}

bool TDecoder::DecodeMore() {
  while (!FDrained) {
    if (FInterrupt.load(std::memory_order_relaxed)) return false;
    int rc = avcodec_receive_frame(FCodec.get(), FFrame.get());
    if (rc == 0) {
      const std::int64_t pts = FramePts(FFrame.get());
      if (FOriginPts == INT64_MIN) FOriginPts = pts == INT64_MIN ? 0 : pts;
      if (!FCountFromAnchor) {
        // First frame after a timestamp seek: its timestamp says where we are.
        if (pts == INT64_MIN) {
          av_frame_unref(FFrame.get());
          return false;
        }
        FDecodedFrames = pts - FOriginPts;
        FAnchor = FDecodedFrames;
        FCountFromAnchor = true;
      }
      const std::int64_t frameStart = FDecodedFrames;
      FDecodedFrames += FFrame->nb_samples;
      std::int64_t drop = 0;
      if (FDiscard > 0) {
        // FDiscard holds the target frame; drop what lies before it.
        drop = std::clamp<std::int64_t>(FDiscard - frameStart, 0, FFrame->nb_samples);
      }
      const std::size_t before = FPending.size();
      AppendFrame(FFrame.get());
      av_frame_unref(FFrame.get());
      if (drop > 0) {
        FPending.erase(FPending.begin() + std::ptrdiff_t(before),
                       FPending.begin() + std::ptrdiff_t(before + std::size_t(drop) * FChannels));
      }
      if (FDiscard > 0 && FDecodedFrames >= FDiscard) FDiscard = 0;
      if (FPending.size() > FPendingOffset) return true;
      continue;
    }
    if (rc == AVERROR_EOF) {
      FDrained = true;
      break;
    }
    if (rc != AVERROR(EAGAIN)) {
      FDrained = true;
      break;
    }
    if (FEof) {
      avcodec_send_packet(FCodec.get(), nullptr);
      continue;
    }
    rc = av_read_frame(FFormat.get(), FPacket.get());
    if (rc < 0) {
      FEof = true;
      avcodec_send_packet(FCodec.get(), nullptr);
      continue;
    }
    if (FPacket->stream_index == FStreamIndex) {
      if (FStripStartSkip) {
        // After a byte seek the demuxer's timestamps restart, so it marks the
        // encoder delay again and misplaces the end padding; the index counts
        // from the true start and the scanned length cuts the end (see Read).
        av_packet_free_side_data(FPacket.get());
      }
      // A damaged packet is skipped; the decoder goes on with the next.
      avcodec_send_packet(FCodec.get(), FPacket.get());
    }
    av_packet_unref(FPacket.get());
  }
  return false;
}

int TDecoder::Read(float* out, int frames) {
  if (FStripStartSkip && FLengthExact)
    frames = int(std::clamp<std::int64_t>(FLengthFrames - FPosition, 0, frames));
  int done = 0;
  while (done < frames) {
    std::size_t avail = (FPending.size() - FPendingOffset) / std::size_t(FChannels);
    if (avail == 0) {
      FPending.clear();
      FPendingOffset = 0;
      if (!DecodeMore()) break;
      continue;
    }
    const std::size_t take = std::min<std::size_t>(avail, std::size_t(frames - done));
    std::memcpy(out + std::size_t(done) * FChannels, FPending.data() + FPendingOffset,
                sizeof(float) * take * FChannels);
    FPendingOffset += take * FChannels;
    done += int(take);
  }
  FPosition += done;
  if (done < frames && FDrained && (!FLengthExact || FLengthFrames != FPosition)) {
    // The end is reached: the length is now known exactly.
    FLengthFrames = FPosition;
    FLengthExact = true;
  }
  return done;
}

void TDecoder::Flush() {
  avcodec_flush_buffers(FCodec.get());
  FPending.clear();
  FPendingOffset = 0;
  FEof = FDrained = false;
}

bool TDecoder::SeekIndexed(std::int64_t frame) {
  const std::int64_t from =
      std::max<std::int64_t>(0, frame - PrerollFrames(FFormat->streams[FStreamIndex]->codecpar));
  auto it = std::upper_bound(FIndex.begin(), FIndex.end(), from,
                             [](std::int64_t v, const TIndexEntry& e) { return v < e.sample; });
  if (it == FIndex.begin()) return false;
  --it;
  if (it == FIndex.begin()) return false;  // the very start: a fresh open is exact
  if (av_seek_frame(FFormat.get(), FStreamIndex, it->bytePos, AVSEEK_FLAG_BYTE) < 0) return false;
  Flush();
  FDecodedFrames = it->sample;
  FCountFromAnchor = true;
  FStripStartSkip = true;
  FDiscard = frame;
  FPosition = frame;
  return true;
}

bool TDecoder::SeekTimestamp(std::int64_t frame) {
  AVStream* st = FFormat->streams[FStreamIndex];
  const std::int64_t from = std::max<std::int64_t>(0, frame - PrerollFrames(st->codecpar));
  // Files rewind by reopening, which is exact whatever the demuxer does at the start.
  if (from == 0 && FSource == TSource::File) return false;
  if (FOriginPts == INT64_MIN) {
    // A fresh stream: one decoded frame tells where its timestamps begin, so
    // the seek goes through the demuxer's index instead of decoding from the start.
    if (!DecodeMore() || FOriginPts == INT64_MIN) return false;
  }
  const std::int64_t ts = av_rescale_q(from + FOriginPts, AVRational{1, FSampleRate}, st->time_base);
  if (av_seek_frame(FFormat.get(), FStreamIndex, ts, AVSEEK_FLAG_BACKWARD) < 0) return false;
  Flush();
  FCountFromAnchor = false;
  FDiscard = frame;
  FPosition = frame;
  // Decode the first frame now: a stream without timestamps cannot seek this way.
  if (!DecodeMore() && !FCountFromAnchor) return false;
  return FAnchor <= frame;
}

bool TDecoder::Seek(std::int64_t frame) {
  if (!FFormat || frame < 0) return false;
  if (FLengthExact && frame > FLengthFrames) return false;
  if (frame == FPosition) return true;
  // A short step forward is decoded through: exact and cheap.
  if (frame > FPosition && frame - FPosition < FSampleRate / 4) {
    std::vector<float> skip(std::size_t(4096) * FChannels);
    while (FPosition < frame) {
      const int n = Read(skip.data(), int(std::min<std::int64_t>(4096, frame - FPosition)));
      if (n == 0) return false;
    }
    return true;
  }
  if (!FIndex.empty() ? SeekIndexed(frame) : SeekTimestamp(frame)) return true;
  if (FSource != TSource::File) return false;
  // From the start: reopen and decode forward.
  const std::int64_t length = FLengthFrames;
  const bool exact = FLengthExact;
  std::vector<TIndexEntry> index = std::move(FIndex);
  FIndex.clear();
  if (Open(FPath, false) != ErrorNone) return false;
  FIndex = std::move(index);
  FLengthFrames = length;
  FLengthExact = exact;
  FDiscard = frame;
  FPosition = frame;
  FDecodedFrames = 0;
  FCountFromAnchor = true;
  return true;
}

}  // namespace airvane::sound::detail
