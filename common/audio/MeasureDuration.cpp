#include "MeasureDuration.h"

#include <QFile>
#include <algorithm>
#include <limits>
#include <memory>

extern "C" {
#include <libavformat/avformat.h>
}

#include "BaseType.h"
#include "DecodeStream.h"
#include "FileTypes.h"

namespace snd = airvane::sound;

namespace {

struct TInputCloser {
  void operator()(AVFormatContext* f) const { avformat_close_input(&f); }
};

int32_t ClampMs(double ms) {
  if (!(ms > 0)) return 0;
  return ms >= double(std::numeric_limits<int32_t>::max()) ? std::numeric_limits<int32_t>::max()
                                                           : int32_t(ms);
}

}  // namespace

int32_t VideoDurationMs(const QString& path) {
  AVFormatContext* raw = nullptr;
  if (avformat_open_input(&raw, QFile::encodeName(path).constData(), nullptr, nullptr) < 0) return 0;
  std::unique_ptr<AVFormatContext, TInputCloser> input(raw);
  if (avformat_find_stream_info(input.get(), nullptr) < 0) return 0;
  if (input->nb_streams > 0) {
    const AVStream* stream = input->streams[0];
    if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0) {
      const int32_t ms = ClampMs(double(stream->duration) * av_q2d(stream->time_base) * 1000);
      if (ms > 0) return ms;
    }
  }
  // The container's duration, as a player graph would report it.
  if (input->duration != AV_NOPTS_VALUE && input->duration > 0)
    return ClampMs(double(input->duration) * 1000 / AV_TIME_BASE);
  return 0;
}

int32_t MeasureDuration(const QString& path) {
  if (IsVideoFile(path)) return VideoDurationMs(path);
  const TStreamHolder stream(OpenDecodeStream(path, snd::StreamDecode));
  if (stream.Get()) {
    const int64_t bytes = std::max<int64_t>(snd::ChannelGetLength(stream.Get()), 0);
    return ClampMs(snd::ChannelBytes2Seconds(stream.Get(), bytes) * 1000);
  }
  if (IsStreamUrl(path)) return int32_t(std::clamp<int64_t>(StreamUrlMinutes(path), 0, INT32_MAX));
  return 0;
}
