#include "MediaFixtures.h"

#include <QFile>
#include <QFileInfo>
#include <cmath>
#include <cstdint>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace airvane::test {
namespace {

struct TFormatCloser {
  void operator()(AVFormatContext* f) const {
    if (!f) return;
    if (f->pb && !(f->oformat && (f->oformat->flags & AVFMT_NOFILE)) && !f->iformat) avio_closep(&f->pb);
    if (f->iformat)
      avformat_close_input(&f);
    else
      avformat_free_context(f);
  }
};
struct TCodecCloser {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct TSwrCloser {
  void operator()(SwrContext* s) const { swr_free(&s); }
};
struct TFrameCloser {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct TPacketCloser {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};

QString AvError(int code) {
  char buf[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, buf, sizeof buf);
  return QString::fromUtf8(buf);
}

bool Fail(QString* error, const QString& text) {
  if (error) *error = text;
  return false;
}

struct TCodecChoice {
  const char* encoder;
  const char* muxer;
};

TCodecChoice ChoiceFor(const QString& ext) {
  if (ext == "mp3") return {"libmp3lame", "mp3"};
  if (ext == "ogg" || ext == "oga") return {"libvorbis", "ogg"};
  if (ext == "opus") return {"libopus", "ogg"};
  if (ext == "flac") return {"flac", "flac"};
  if (ext == "wav") return {"pcm_s16le", "wav"};
  if (ext == "wma") return {"wmav2", "asf"};
  if (ext == "m4a" || ext == "mp4" || ext == "m4b") return {"aac", "ipod"};
  if (ext == "aac") return {"aac", "adts"};
  if (ext == "mp2") return {"mp2", "mp2"};
  if (ext == "ac3") return {"ac3", "ac3"};
  if (ext == "wv") return {"wavpack", "wv"};
  if (ext == "tta") return {"tta", "tta"};
  return {nullptr, nullptr};
}

}  // namespace

TSignal MakeTone(double seconds, double freq, double amplitude, int sampleRate, int channels) {
  TSignal s;
  s.sampleRate = sampleRate;
  s.channels = channels;
  const auto frames = size_t(std::llround(seconds * sampleRate));
  s.samples.resize(frames * channels);
  for (size_t i = 0; i < frames; ++i) {
    const float v = float(amplitude * std::sin(2.0 * M_PI * freq * double(i) / sampleRate));
    for (int c = 0; c < channels; ++c) s.samples[i * channels + c] = v;
  }
  return s;
}

TSignal MakeSilence(double seconds, int sampleRate, int channels) {
  TSignal s;
  s.sampleRate = sampleRate;
  s.channels = channels;
  s.samples.assign(size_t(std::llround(seconds * sampleRate)) * channels, 0.0f);
  return s;
}

void Append(TSignal& a, const TSignal& b) { a.samples.insert(a.samples.end(), b.samples.begin(), b.samples.end()); }

bool EncodeAudio(const QString& path, const TSignal& signal, QString* error, const TEncodeOptions& options) {
  const TCodecChoice choice = ChoiceFor(QFileInfo(path).suffix().toLower());
  if (!choice.encoder) return Fail(error, "no encoder for " + path);
  const AVCodec* codec = avcodec_find_encoder_by_name(choice.encoder);
  if (!codec) return Fail(error, QString("encoder %1 is not available").arg(choice.encoder));

  AVFormatContext* rawOut = nullptr;
  const QByteArray pathBytes = QFile::encodeName(path);
  int rc = avformat_alloc_output_context2(&rawOut, nullptr, choice.muxer, pathBytes.constData());
  if (rc < 0 || !rawOut) return Fail(error, "muxer: " + AvError(rc));
  std::unique_ptr<AVFormatContext, TFormatCloser> out(rawOut);

  std::unique_ptr<AVCodecContext, TCodecCloser> enc(avcodec_alloc_context3(codec));
  enc->sample_rate = signal.sampleRate;
  av_channel_layout_default(&enc->ch_layout, signal.channels);
  enc->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_FLTP;
  if (QByteArray(choice.encoder) == "flac" || QByteArray(choice.encoder) == "wavpack" ||
      QByteArray(choice.encoder) == "tta") {
    // Prefer 16-bit so lossless round trips compare exactly against 16-bit input.
    for (const AVSampleFormat* f = codec->sample_fmts; f && *f != AV_SAMPLE_FMT_NONE; ++f)
      if (*f == AV_SAMPLE_FMT_S16 || *f == AV_SAMPLE_FMT_S16P) {
        enc->sample_fmt = *f;
        break;
      }
  }
  const bool lossless = codec->capabilities & AV_CODEC_CAP_LOSSLESS ||
                        QByteArray(choice.encoder).startsWith("pcm_");
  if (!lossless) {
    if (options.vbr && QByteArray(choice.encoder) == "libmp3lame") {
      enc->flags |= AV_CODEC_FLAG_QSCALE;
      enc->global_quality = FF_QP2LAMBDA * 4;
    } else {
      enc->bit_rate = options.bitRate > 0 ? options.bitRate : 128000;
    }
  }
  if (out->oformat->flags & AVFMT_GLOBALHEADER) enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  enc->time_base = AVRational{1, signal.sampleRate};
  rc = avcodec_open2(enc.get(), codec, nullptr);
  if (rc < 0) return Fail(error, "encoder open: " + AvError(rc));

  AVStream* st = avformat_new_stream(out.get(), nullptr);
  st->time_base = enc->time_base;
  avcodec_parameters_from_context(st->codecpar, enc.get());
  if (!(out->oformat->flags & AVFMT_NOFILE)) {
    rc = avio_open(&out->pb, pathBytes.constData(), AVIO_FLAG_WRITE);
    if (rc < 0) return Fail(error, "open " + path + ": " + AvError(rc));
  }
  rc = avformat_write_header(out.get(), nullptr);
  if (rc < 0) return Fail(error, "header: " + AvError(rc));

  SwrContext* rawSwr = nullptr;
  AVChannelLayout inLayout;
  av_channel_layout_default(&inLayout, signal.channels);
  swr_alloc_set_opts2(&rawSwr, &enc->ch_layout, enc->sample_fmt, enc->sample_rate, &inLayout, AV_SAMPLE_FMT_FLT,
                      signal.sampleRate, 0, nullptr);
  std::unique_ptr<SwrContext, TSwrCloser> swr(rawSwr);
  if (!swr || swr_init(swr.get()) < 0) return Fail(error, "resampler");

  std::unique_ptr<AVFrame, TFrameCloser> frame(av_frame_alloc());
  std::unique_ptr<AVPacket, TPacketCloser> pkt(av_packet_alloc());
  const int frameSize = enc->frame_size > 0 ? enc->frame_size : 1024;
  const int64_t totalFrames = int64_t(signal.samples.size()) / signal.channels;
  int64_t pts = 0;

  auto drain = [&]() -> bool {
    while (true) {
      int r = avcodec_receive_packet(enc.get(), pkt.get());
      if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
      if (r < 0) return false;
      av_packet_rescale_ts(pkt.get(), enc->time_base, st->time_base);
      pkt->stream_index = st->index;
      if (av_interleaved_write_frame(out.get(), pkt.get()) < 0) return false;
    }
  };

  for (int64_t pos = 0; pos < totalFrames; pos += frameSize) {
    const int n = int(std::min<int64_t>(frameSize, totalFrames - pos));
    frame->nb_samples = n;
    frame->format = enc->sample_fmt;
    frame->sample_rate = enc->sample_rate;
    av_channel_layout_copy(&frame->ch_layout, &enc->ch_layout);
    if (av_frame_get_buffer(frame.get(), 0) < 0) return Fail(error, "frame buffer");
    const uint8_t* in[1] = {reinterpret_cast<const uint8_t*>(signal.samples.data() + pos * signal.channels)};
    if (swr_convert(swr.get(), frame->data, n, in, n) != n) return Fail(error, "sample conversion");
    frame->pts = pts;
    pts += n;
    if (avcodec_send_frame(enc.get(), frame.get()) < 0) return Fail(error, "encode");
    if (!drain()) return Fail(error, "write");
    av_frame_unref(frame.get());
  }
  avcodec_send_frame(enc.get(), nullptr);
  if (!drain()) return Fail(error, "write");
  rc = av_write_trailer(out.get());
  if (rc < 0) return Fail(error, "trailer: " + AvError(rc));
  return true;
}

bool DecodeAudio(const QString& path, TSignal& out, QString* error) {
  AVFormatContext* raw = nullptr;
  const QByteArray pathBytes = QFile::encodeName(path);
  int rc = avformat_open_input(&raw, pathBytes.constData(), nullptr, nullptr);
  if (rc < 0) return Fail(error, "open " + path + ": " + AvError(rc));
  std::unique_ptr<AVFormatContext, TFormatCloser> in(raw);
  if (avformat_find_stream_info(in.get(), nullptr) < 0) return Fail(error, "stream info");
  const AVCodec* codec = nullptr;
  const int si = av_find_best_stream(in.get(), AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
  if (si < 0 || !codec) return Fail(error, "no audio stream");
  std::unique_ptr<AVCodecContext, TCodecCloser> dec(avcodec_alloc_context3(codec));
  avcodec_parameters_to_context(dec.get(), in->streams[si]->codecpar);
  if (avcodec_open2(dec.get(), codec, nullptr) < 0) return Fail(error, "decoder open");

  out.sampleRate = dec->sample_rate;
  out.channels = dec->ch_layout.nb_channels;
  out.samples.clear();
  std::unique_ptr<SwrContext, TSwrCloser> swr;
  std::unique_ptr<AVFrame, TFrameCloser> frame(av_frame_alloc());
  std::unique_ptr<AVPacket, TPacketCloser> pkt(av_packet_alloc());

  auto take = [&]() -> bool {
    while (avcodec_receive_frame(dec.get(), frame.get()) == 0) {
      if (!swr) {
        SwrContext* s = nullptr;
        AVChannelLayout layout;
        av_channel_layout_default(&layout, out.channels);
        swr_alloc_set_opts2(&s, &layout, AV_SAMPLE_FMT_FLT, out.sampleRate, &frame->ch_layout,
                            AVSampleFormat(frame->format), frame->sample_rate, 0, nullptr);
        swr.reset(s);
        if (!swr || swr_init(swr.get()) < 0) return false;
      }
      const size_t at = out.samples.size();
      out.samples.resize(at + size_t(frame->nb_samples) * out.channels);
      uint8_t* dst[1] = {reinterpret_cast<uint8_t*>(out.samples.data() + at)};
      const int got = swr_convert(swr.get(), dst, frame->nb_samples, const_cast<const uint8_t**>(frame->extended_data),
                                  frame->nb_samples);
      if (got < 0) return false;
      out.samples.resize(at + size_t(got) * out.channels);
      av_frame_unref(frame.get());
    }
    return true;
  };

  while (av_read_frame(in.get(), pkt.get()) >= 0) {
    if (pkt->stream_index == si) {
      if (avcodec_send_packet(dec.get(), pkt.get()) < 0) {
        av_packet_unref(pkt.get());
        return Fail(error, "decode error");
      }
      if (!take()) return Fail(error, "conversion");
    }
    av_packet_unref(pkt.get());
  }
  avcodec_send_packet(dec.get(), nullptr);
  if (!take()) return Fail(error, "conversion");
  return true;
}

bool WriteWav16(const QString& path, const TSignal& signal) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  const uint32_t dataBytes = uint32_t(signal.samples.size() * 2);
  auto u32 = [&](uint32_t v) {
    char b[4] = {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
    f.write(b, 4);
  };
  auto u16 = [&](uint16_t v) {
    char b[2] = {char(v), char(v >> 8)};
    f.write(b, 2);
  };
  f.write("RIFF", 4);
  u32(36 + dataBytes);
  f.write("WAVEfmt ", 8);
  u32(16);
  u16(1);
  u16(uint16_t(signal.channels));
  u32(uint32_t(signal.sampleRate));
  u32(uint32_t(signal.sampleRate * signal.channels * 2));
  u16(uint16_t(signal.channels * 2));
  u16(16);
  f.write("data", 4);
  u32(dataBytes);
  QByteArray pcm(qsizetype(dataBytes), Qt::Uninitialized);
  for (size_t i = 0; i < signal.samples.size(); ++i) {
    const float v = std::clamp(signal.samples[i], -1.0f, 1.0f);
    const auto s = int16_t(std::lrint(v * 32767.0f));
    pcm[qsizetype(i * 2)] = char(s & 0xFF);
    pcm[qsizetype(i * 2 + 1)] = char((s >> 8) & 0xFF);
  }
  return f.write(pcm) == pcm.size();
}

}  // namespace airvane::test
