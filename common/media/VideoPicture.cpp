#include "VideoPicture.h"

#include <algorithm>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include "VideoPlayer.h"

TPictureDecoder::TPictureDecoder() = default;

TPictureDecoder::~TPictureDecoder() {
  sws_freeContext(FSws);
  av_frame_free(&FFrame);
  avcodec_free_context(&FCodec);
}

QString TPictureDecoder::Open(const AVStream* stream, int threads) {
  const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
  if (!codec) return QStringLiteral("no decoder for the picture");
  FCodec = avcodec_alloc_context3(codec);
  FFrame = av_frame_alloc();
  if (!FCodec || !FFrame || avcodec_parameters_to_context(FCodec, stream->codecpar) < 0)
    return QStringLiteral("out of memory");
  FCodec->thread_count = threads;
  FCodec->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
  FCodec->pkt_timebase = stream->time_base;
  if (avcodec_open2(FCodec, codec, nullptr) < 0) {
    avcodec_free_context(&FCodec);
    return QStringLiteral("the picture decoder does not open");
  }
  FTbNum = stream->time_base.num;
  FTbDen = stream->time_base.den;
  const AVRational sar = stream->sample_aspect_ratio.num > 0 ? stream->sample_aspect_ratio
                                                             : stream->codecpar->sample_aspect_ratio;
  FSarNum = sar.num;
  FSarDen = sar.den > 0 ? sar.den : 1;
  return {};
}

QSize TPictureDecoder::FrameSize() const { return FCodec ? QSize(FCodec->width, FCodec->height) : QSize(); }

void TPictureDecoder::Flush() {
  if (FCodec) avcodec_flush_buffers(FCodec);
}

void TPictureDecoder::Decode(const AVPacket* packet, const TSink& sink) {
  if (!FCodec) return;
  if (avcodec_send_packet(FCodec, packet) < 0 && packet) return;
  while (avcodec_receive_frame(FCodec, FFrame) == 0) {
    const QSize frame(FFrame->width, FFrame->height);
    const int sarNum = FFrame->sample_aspect_ratio.num > 0 ? FFrame->sample_aspect_ratio.num : FSarNum;
    const int sarDen = FFrame->sample_aspect_ratio.num > 0 ? FFrame->sample_aspect_ratio.den : FSarDen;
    QSize size = FitPictureSize(FArea, frame, sarNum, sarDen);
    if (size.isEmpty()) {  // no area yet: the display size
      const double sar = sarNum > 0 && sarDen > 0 ? double(sarNum) / sarDen : 1.0;
      size = QSize(std::max(1, int(frame.width() * sar + 0.5)), frame.height());
    }
    FSws = sws_getCachedContext(FSws, frame.width(), frame.height(), AVPixelFormat(FFrame->format), size.width(),
                                size.height(), AV_PIX_FMT_BGRA, SWS_FAST_BILINEAR, nullptr, nullptr, nullptr);
    bool more = true;
    if (FSws) {
      QImage image(size, QImage::Format_RGB32);
      uint8_t* dst[4] = {image.bits(), nullptr, nullptr, nullptr};
      int dstStride[4] = {int(image.bytesPerLine()), 0, 0, 0};
      sws_scale(FSws, FFrame->data, FFrame->linesize, 0, frame.height(), dst, dstStride);
      const int64_t ts = FFrame->best_effort_timestamp;
      const int64_t ptsMs = ts == AV_NOPTS_VALUE ? -1 : av_rescale_q(ts, AVRational{FTbNum, FTbDen}, {1, 1000});
      more = sink(std::move(image), ptsMs);
    }
    av_frame_unref(FFrame);
    if (!more) return;
  }
}
