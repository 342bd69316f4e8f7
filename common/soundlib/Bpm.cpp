// Tempo detection through the library's calls: input checks, the decode loop
// over a stream, progress and cancelling. The detector itself is BpmDetect.cpp.
#include <algorithm>
#include <vector>

#include "BpmDetect.h"
#include "Effects.h"
#include "Registry.h"
#include "SoundLib.h"

namespace airvane::sound {

using namespace detail;

namespace {

constexpr int DefaultMinBpm = 60;
constexpr int DefaultMaxBpm = 180;
constexpr std::int64_t BlockFrames = 8192;  // between two looks at the cancel flag

double Fail(int code) {
  SetError(code);
  return -1;
}

bool Cancelled(const TBpmOptions& o) { return o.cancel && o.cancel->load(std::memory_order_relaxed); }

void Range(const TBpmOptions& o, int& lo, int& hi) {
  lo = o.minBpm > 0 ? o.minBpm : DefaultMinBpm;
  hi = o.maxBpm > 0 ? o.maxBpm : DefaultMaxBpm;
  // The range must hold an octave, or folding into it could not work.
  if (hi < lo * 2 - 1) hi = std::max(hi, lo + 1);
}

double Result(TTempoAnalyser& analyser, const TBpmOptions& options) {
  if (Cancelled(options)) return Fail(ErrorBpmCancelled);
  const double bpm = analyser.Finish();
  if (bpm <= 0) return Fail(ErrorNotAvailable);
  if (options.progress) options.progress(100);
  SetError(ErrorNone);
  return bpm;
}

}  // namespace

double BpmDetect(const float* mono, std::int64_t frames, int sampleRate, const TBpmOptions& options) {
  if (!mono || frames <= 0 || sampleRate <= 0) return Fail(ErrorIllegalParam);
  if (frames < 2 * std::int64_t(sampleRate)) return Fail(ErrorNotAvailable);
  int lo, hi;
  Range(options, lo, hi);
  TDenormalGuard guard;
  TTempoAnalyser analyser(sampleRate, lo, hi);
  for (std::int64_t done = 0; done < frames; done += BlockFrames) {
    if (Cancelled(options)) return Fail(ErrorBpmCancelled);
    const std::int64_t n = std::min(BlockFrames, frames - done);
    analyser.Add(mono + done, std::size_t(n));
    if (options.progress) options.progress(99.0 * double(done + n) / double(frames));
  }
  return Result(analyser, options);
}

double BpmDetect(const float* mono, std::int64_t frames, int sampleRate, int minBpm, int maxBpm,
                 const TBpmProgress& progress) {
  TBpmOptions options;
  options.minBpm = minBpm;
  options.maxBpm = maxBpm;
  options.progress = progress;
  return BpmDetect(mono, frames, sampleRate, options);
}

double BpmDecodeGet(THandle stream, double startSec, double endSec, std::uint32_t flags,
                    const TBpmOptions& options) {
  TChannelInfo info;
  if (!ChannelGetInfo(stream, info)) return -1;
  if (!(info.flags & StreamDecode)) return Fail(ErrorDecodeOnly);
  // The source goes when asked, whatever the outcome; the error code survives it.
  struct TFreeSource {
    THandle stream;
    bool free;
    ~TFreeSource() {
      if (!free) return;
      const int code = ErrorGetCode();
      StreamFree(stream);
      SetError(code);
    }
  } freeSource{stream, (flags & BpmFreeSource) != 0};
  if (startSec < 0 || (endSec > 0 && endSec <= startSec)) return Fail(ErrorIllegalParam);
  if (Cancelled(options)) return Fail(ErrorBpmCancelled);
  const std::int64_t length = ChannelGetLength(stream);
  if (!ChannelSetPosition(stream, ChannelSeconds2Bytes(stream, startSec))) return Fail(ErrorPosition);
  const std::int64_t startFrame = std::int64_t(startSec * info.sampleRate);
  const std::int64_t wantFrames = endSec > 0 ? std::int64_t((endSec - startSec) * info.sampleRate) : -1;
  const std::int64_t expected = wantFrames > 0 ? wantFrames
                                : length > 0   ? length / (4 * info.channels) - startFrame
                                               : 0;
  int lo, hi;
  Range(options, lo, hi);
  TDenormalGuard guard;
  TTempoAnalyser analyser(info.sampleRate, lo, hi);
  std::vector<float> block(std::size_t(BlockFrames) * std::size_t(info.channels));
  std::vector<float> mono(static_cast<std::size_t>(BlockFrames));
  std::int64_t done = 0;
  while (wantFrames < 0 || done < wantFrames) {
    if (Cancelled(options)) return Fail(ErrorBpmCancelled);
    std::int64_t frames = BlockFrames;
    if (wantFrames > 0) frames = std::min(frames, wantFrames - done);
    const int got = ChannelGetData(stream, block.data(), int(frames * 4 * info.channels));
    if (got <= 0) break;
    const int n = got / (4 * info.channels);
    const float scale = 1.0f / float(info.channels);
    for (int i = 0; i < n; ++i) {
      float s = 0;
      for (int c = 0; c < info.channels; ++c)
        s += block[std::size_t(i) * std::size_t(info.channels) + std::size_t(c)];
      mono[std::size_t(i)] = s * scale;
    }
    analyser.Add(mono.data(), std::size_t(n));
    done += n;
    if (options.progress && expected > 0)
      options.progress(std::min(99.0, 99.0 * double(done) / double(expected)));
  }
  if (done < 2 * std::int64_t(info.sampleRate)) return Fail(ErrorNotAvailable);
  return Result(analyser, options);
}

double BpmDecodeGet(THandle stream, double startSec, double endSec, int minBpm, int maxBpm,
                    std::uint32_t flags, const TBpmProgress& progress) {
  TBpmOptions options;
  options.minBpm = minBpm;
  options.maxBpm = maxBpm;
  options.progress = progress;
  return BpmDecodeGet(stream, startSec, endSec, flags, options);
}

}  // namespace airvane::sound
